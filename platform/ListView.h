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
  TListColumn(TListView* owner, int Index) : FOwner(owner), FIndex(Index) {}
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
  explicit TListColumns(TListView* owner) : FOwner(owner) {}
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
  explicit TListItem(TListView* owner) : FOwner(owner) {}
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
  // Scrolls the list so that the row is visible; partialOk accepts a row already partly shown.
  void MakeVisible(bool partialOk);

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
  explicit TListItems(TListView* owner) : FOwner(owner) {}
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
// Compare < 0 puts item1 first, > 0 puts item2 first; Data is the sort's argument (0).
using TLVCompareEvent =
    std::function<void(TComponent* Sender, TListItem* item1, TListItem* item2, intptr_t Data, int& compare)>;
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

  void SetOnColumnClick(TLVColumnClickEvent handler) { FOnColumnClick = std::move(handler); }
  void SetOnCompare(TLVCompareEvent handler) { FOnCompare = std::move(handler); }
  void SetOnDblClick(TNotifyEvent handler) { FOnDblClick = std::move(handler); }
  void SetOnSelectItem(TLVSelectItemEvent handler) { FOnSelectItem = std::move(handler); }

  QTreeView* View() const { return FView; }

private:
  class TListModel;
  friend class TListColumn;
  friend class TListColumns;
  friend class TListItem;
  friend class TListItems;

  void ColumnAdded(TListColumn* Column);
  void ColumnChanged(TListColumn* Column);
  void RowsAdding(int first, int last);
  void RowsAdded();
  void RowsClearing();
  void RowsCleared();
  void RowChanged(TListItem* Item);
  void DoubleClicked();
  void SelectionChanged(const std::vector<int>& deselected, const std::vector<int>& Selected);
  void SelectRow(int row, bool Value);
  bool RowSelected(int row) const;
  void ScrollTo(int row, bool partialOk);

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
