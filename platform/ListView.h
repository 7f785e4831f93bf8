#pragma once
// The list view in report style: columns with captions, widths and tags, rows of a caption and
// sub-items, one selected row at a time, sorting by the form's own comparison.
//
// The rows are the list view's own data (GBK texts); a table model shows them in a QTreeView,
// converting a text only when it is drawn. Sorting moves rows, never copies them, so the
// selection and the current row stay with their rows.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "StdCtrls.h"

class QTreeView;
class TListView;

class TListColumn {
public:
  TListColumn(TListView* Owner, int Index) : FOwner(Owner), FIndex(Index) {}
  int Index() const { return FIndex; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string Value);
  int Width() const;
  void SetWidth(int Value);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

private:
  TListView* FOwner;
  int FIndex;
  std::string FCaption;
  intptr_t FTag = 0;
};

class TListColumns {
public:
  explicit TListColumns(TListView* Owner) : FOwner(Owner) {}
  TListColumn* Add();
  int Count() const { return static_cast<int>(FColumns.size()); }
  TListColumn* Items(int Index) const { return FColumns.at(static_cast<size_t>(Index)).get(); }
  TListColumn* operator[](int Index) const { return Items(Index); }

private:
  TListView* FOwner;
  std::vector<std::unique_ptr<TListColumn>> FColumns;
};

// A row: its caption (column 0) and sub-items (sub-item k shows in column k + 1).
class TListItem {
public:
  explicit TListItem(TListView* Owner) : FOwner(Owner) {}
  TListView* Owner() const { return FOwner; }
  // The row's position in the list, from 0.
  int Index() const { return FIndex; }
  const std::string& Caption() const { return FCaption; }
  void SetCaption(std::string Value);
  TStringList& SubItems() { return FSubItems; }
  const TStringList& SubItems() const { return FSubItems; }
  // Sub-item Index, or the empty text when the row has fewer.
  std::string SubItem(int Index) const;
  bool Selected() const;
  // Selecting a row makes it the one selected and current row.
  void SetSelected(bool Value);
  // Scrolls the list so that the row is visible; PartialOK accepts a row already partly shown.
  void MakeVisible(bool PartialOK);

private:
  friend class TListView;
  friend class TListItems;
  TListView* FOwner;
  int FIndex = 0;
  std::string FCaption;
  TStringList FSubItems;
};

class TListItems {
public:
  explicit TListItems(TListView* Owner) : FOwner(Owner) {}
  // A new empty row at the end.
  TListItem* Add();
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  TListItem* Item(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
  TListItem* operator[](int Index) const { return Item(Index); }

private:
  friend class TListView;
  TListView* FOwner;
  std::vector<std::unique_ptr<TListItem>> FItems;
};

// Sort modes. Switching to any mode but stNone sorts the list once with OnCompare.
enum TSortType : uint8_t { stNone, stData, stText, stBoth };

using TLVColumnClickEvent = std::function<void(TComponent* Sender, TListColumn* Column)>;
// Compare < 0 puts Item1 first, > 0 puts Item2 first; Data is the sort's argument (0).
using TLVCompareEvent =
    std::function<void(TComponent* Sender, TListItem* Item1, TListItem* Item2, intptr_t Data, int& Compare)>;
using TLVSelectItemEvent = std::function<void(TComponent* Sender, TListItem* Item, bool Selected)>;

class TListView : public TControl {
public:
  explicit TListView(TComponent* AOwner);
  ~TListView() override;

  TListColumns& Columns() { return FColumns; }
  TListItems& Items() { return FItems; }
  // The selected row, or null.
  TListItem* Selected() const;
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }
  TSortType SortType() const { return FSortType; }
  void SetSortType(TSortType Value);
  // Sorts the rows with OnCompare, keeping rows that compare equal in their order.
  void CustomSort(intptr_t Data = 0);

  void SetOnColumnClick(TLVColumnClickEvent Handler) { FOnColumnClick = std::move(Handler); }
  void SetOnCompare(TLVCompareEvent Handler) { FOnCompare = std::move(Handler); }
  void SetOnDblClick(TNotifyEvent Handler) { FOnDblClick = std::move(Handler); }
  void SetOnSelectItem(TLVSelectItemEvent Handler) { FOnSelectItem = std::move(Handler); }

  QTreeView* View() const { return FView; }

private:
  class TListModel;
  friend class TListColumn;
  friend class TListColumns;
  friend class TListItem;
  friend class TListItems;

  void ColumnAdded(TListColumn* Column);
  void ColumnChanged(TListColumn* Column);
  void RowsAdding(int First, int Last);
  void RowsAdded();
  void RowsClearing();
  void RowsCleared();
  void RowChanged(TListItem* Item);
  void DoubleClicked();
  void SelectionChanged(const std::vector<int>& Deselected, const std::vector<int>& Selected);
  void SelectRow(int Row, bool Value);
  bool RowSelected(int Row) const;
  void ScrollTo(int Row, bool PartialOK);

  QTreeView* FView;
  std::unique_ptr<TListModel> FModel;
  TListColumns FColumns;
  TListItems FItems;
  intptr_t FTag = 0;
  TSortType FSortType = stNone;
  bool FSorting = false;
  TLVColumnClickEvent FOnColumnClick;
  TLVCompareEvent FOnCompare;
  TNotifyEvent FOnDblClick;
  TLVSelectItemEvent FOnSelectItem;
};
