/*
 * Shows TListItems and TListColumns in a QTreeView set up as a flat table. TListModel reads its
 * rows from FItems and its columns from FColumns. Items and columns call back into TListView
 * (RowsAdding/RowsAdded, ColumnAdded, RowChanged), which brackets or announces each change on the
 * model so the view stays in step. Selection and scrolling go to the view's selection model by row
 * index. CustomSort reorders the items through MoveRows, so that the selection follows the rows it
 * was on.
 */
#include "ListView.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>

#include "Forms.h"

// ---- the table model over the list view's rows ----

class TListView::TListModel : public QAbstractTableModel {
public:
  explicit TListModel(TListView* owner) : FOwner(owner) {}

  // A valid parent has no children, which keeps the model flat.
  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FOwner->FItems.Count(); }
  int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FOwner->FColumns.Count(); }
  QVariant data(const QModelIndex& Index, int role) const override {
    if (role != Qt::DisplayRole || !Index.isValid()) return QVariant();
    const TListItem* item = FOwner->FItems.Item(Index.row());
    // Column 0 shows the caption and column c shows SubItem(c - 1). For column 2 that is
    // SubItem(1), which is empty when the item has fewer sub-items.
    return AnsiToQString(Index.column() == 0 ? item->Caption() : item->SubItem(Index.column() - 1));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Sections beyond the last column get no header text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= FOwner->FColumns.Count())
      return QVariant();
    return AnsiToQString(FOwner->FColumns[section]->Caption());
  }
  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void BeginInsertRows(int first, int last) { beginInsertRows(QModelIndex(), first, last); }
  void EndInsertRows() { endInsertRows(); }
  void BeginInsertColumn(int Column) { beginInsertColumns(QModelIndex(), Column, Column); }
  void EndInsertColumn() { endInsertColumns(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // The change covers the whole row, from column 0 to the last column.
  void RowChanged(int row) { emit dataChanged(index(row, 0), index(row, columnCount(QModelIndex()) - 1)); }
  void ColumnChanged(int Column) { emit headerDataChanged(Qt::Horizontal, Column, Column); }

  // Moves the rows: row R goes to newRowOf[R]. reorder rearranges the rows' data in between, so
  // that the view's selection and current row follow their rows.
  void MoveRows(const std::vector<int>& newRowOf, const std::function<void()>& reorder) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // These are the persistent indexes the view holds, such as its selection and current row.
    // Their targets are computed before reorder moves the data.
    QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& old : from)
      to.append(index(newRowOf[static_cast<size_t>(old.row())], old.column()));
    reorder();
    // Remapped after reorder and before layoutChanged, as Qt's layout-change protocol expects.
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

private:
  TListView* FOwner;
};

// ---- TListColumn, TListColumns ----

void TListColumn::SetCaption(std::string Value) {
  FCaption = std::move(Value);
  // Tells the header to repaint the section.
  FOwner->ColumnChanged(this);
}

// The width is stored in the header section at FIndex, not in the column.
int TListColumn::Width() const { return FOwner->FView->header()->sectionSize(FIndex); }

void TListColumn::SetWidth(int Value) { FOwner->FView->header()->resizeSection(FIndex, Value); }

TListColumn* TListColumns::Add() {
  // The new column's index is the count before it is added.
  FColumns.push_back(std::make_unique<TListColumn>(FOwner, Count()));
  FOwner->ColumnAdded(FColumns.back().get());
  return FColumns.back().get();
}

// ---- TListItem, TListItems ----

void TListItem::SetCaption(std::string Value) {
  FCaption = std::move(Value);
  FOwner->RowChanged(this);
}

std::string TListItem::SubItem(int Index) const {
  // An index outside the sub-items gives an empty text.
  return Index >= 0 && Index < FSubItems.Count() ? FSubItems[Index] : std::string();
}

bool TListItem::Selected() const { return FOwner->RowSelected(FIndex); }

void TListItem::SetSelected(bool Value) { FOwner->SelectRow(FIndex, Value); }

void TListItem::MakeVisible(bool partialOk) { FOwner->ScrollTo(FIndex, partialOk); }

TListItem* TListItems::Add() {
  int row = Count();
  // The begin call comes before the row count grows and the end call after, as Qt's insertion
  // protocol requires.
  FOwner->RowsAdding(row, row);
  FItems.push_back(std::make_unique<TListItem>(FOwner));
  // FIndex always equals the item's position in FItems. CustomSort renumbers the items after
  // moving them.
  FItems.back()->FIndex = row;
  FOwner->RowsAdded();
  return FItems.back().get();
}

void TListItems::Clear() {
  // The reset brackets the clear, so the view drops every row and its selection.
  FOwner->RowsClearing();
  FItems.clear();
  FOwner->RowsCleared();
}

// ---- TListView ----

TListView::TListView(TComponent* AOwner)
    : TControl(AOwner, new QTreeView), FView(static_cast<QTreeView*>(Handle())),
      FModel(std::make_unique<TListModel>(this)), FColumns(this), FItems(this) {
  // Without root decoration or expandable items, the tree view acts as a multi-column list.
  FView->setRootIsDecorated(false);
  FView->setItemsExpandable(false);
  FView->setUniformRowHeights(true);
  FView->setAllColumnsShowFocus(true);
  FView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Single row selection, so at most one row is selected.
  FView->setSelectionMode(QAbstractItemView::SingleSelection);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FView->setSortingEnabled(false);
  FView->header()->setSectionsClickable(true);
  FView->header()->setSectionsMovable(false);
  FView->header()->setStretchLastSection(false);
  FView->header()->setHighlightSections(false);
  // The selection stays plainly visible when the list loses the focus.
  QPalette colors = FView->palette();
  // The active highlight colours are copied into the inactive group.
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
    colors.setColor(QPalette::Inactive, role, colors.color(QPalette::Active, role));
  FView->setPalette(colors);
  FView->setModel(FModel.get());
  QObject::connect(FView->header(), &QHeaderView::sectionClicked, [this](int section) {
    TLVColumnClickEvent handler = FOnColumnClick;
    // Clicks on sections beyond the defined columns are ignored.
    if (handler && section < FColumns.Count()) CallGuarded(this, [&] { handler(this, FColumns[section]); });
  });
  QObject::connect(FView, &QAbstractItemView::doubleClicked, [this] { DoubleClicked(); });
  // The selection reports one index per cell. Only column 0 is kept, so each row is counted once.
  QObject::connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged,
                   [this](const QItemSelection& now, const QItemSelection& before) {
                     auto rows = [](const QItemSelection& selection) {
                       std::vector<int> list;
                       for (const QModelIndex& index : selection.indexes())
                         if (index.column() == 0) list.push_back(index.row());
                       return list;
                     };
                     SelectionChanged(rows(before), rows(now));
                   });
}

// The view goes before the model it shows.
TListView::~TListView() { delete Handle(); }

TListItem* TListView::Selected() const {
  QModelIndexList rows = FView->selectionModel()->selectedRows();
  // With single selection, the front entry is the only selected row.
  return rows.isEmpty() ? nullptr : FItems.Item(rows.front().row());
}

bool TListView::RowSelected(int row) const { return FView->selectionModel()->isRowSelected(row, QModelIndex()); }

void TListView::SelectRow(int row, bool Value) {
  QModelIndex index = FModel->index(row, 0);
  // setCurrentIndex both moves the current row and selects it alone. Deselecting leaves the
  // current row where it is.
  if (Value)
    FView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  else
    FView->selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

// A row counts as partly visible when any of its height lies in the viewport.
void TListView::ScrollTo(int row, bool partialOk) {
  QModelIndex index = FModel->index(row, 0);
  if (partialOk) {
    QRect shown = FView->visualRect(index);
    // With a viewport 200 high, a row spanning 190 to 209 counts as partly visible, so nothing
    // scrolls.
    if (shown.isValid() && shown.bottom() >= 0 && shown.top() < FView->viewport()->height()) return;
  }
  FView->scrollTo(index, QAbstractItemView::EnsureVisible);
}

void TListView::SetSortType(TSortType Value) {
  FSortType = Value;
  // Every sort type except stNone sorts at once through CustomSort with Data 0.
  if (Value != stNone) CustomSort(0);
}

// Sorting works on a list of the rows and applies the new order only when the comparison has
// finished, so a comparison that fails leaves the rows as they were. Without OnCompare the
// order stays.
void TListView::CustomSort(intptr_t Data) {
  TLVCompareEvent compare = FOnCompare;
  if (!compare) return;
  std::vector<TListItem*> order;
  for (const auto& item : FItems.FItems) order.push_back(item.get());
  // The sort is stable, so items the comparison calls equal keep their order. A result below zero
  // puts a before b.
  std::stable_sort(order.begin(), order.end(), [&](TListItem* a, TListItem* b) {
    int result = 0;
    compare(this, a, b, Data, result);
    return result < 0;
  });
  std::vector<int> newRowOf(order.size());
  // Items A, B and C at rows 0, 1 and 2, sorted to C, A, B, give newRowOf {1, 2, 0}.
  for (size_t row = 0; row < order.size(); ++row) newRowOf[static_cast<size_t>(order[row]->FIndex)] = static_cast<int>(row);
  // FSorting silences OnSelectItem while the rows move.
  FSorting = true;
  FModel->MoveRows(newRowOf, [&] {
    std::vector<std::unique_ptr<TListItem>>& rows = FItems.FItems;
    std::vector<std::unique_ptr<TListItem>> sorted(rows.size());
    // Each item is moved into its new slot, so no item is copied or freed.
    for (size_t row = 0; row < rows.size(); ++row) sorted[static_cast<size_t>(newRowOf[row])] = std::move(rows[row]);
    rows = std::move(sorted);
    // FIndex is renumbered to match the new positions.
    for (size_t row = 0; row < rows.size(); ++row) rows[row]->FIndex = static_cast<int>(row);
  });
  FSorting = false;
}

void TListView::ColumnAdded(TListColumn* Column) {
  // The column is already in FColumns when this runs. The begin and end pair only tells the view
  // that a column appeared.
  FModel->BeginInsertColumn(Column->Index());
  FModel->EndInsertColumn();
}

void TListView::ColumnChanged(TListColumn* Column) { FModel->ColumnChanged(Column->Index()); }

void TListView::RowsAdding(int first, int last) { FModel->BeginInsertRows(first, last); }

void TListView::RowsAdded() { FModel->EndInsertRows(); }

void TListView::RowsClearing() { FModel->BeginReset(); }

void TListView::RowsCleared() { FModel->EndReset(); }

void TListView::RowChanged(TListItem* Item) { FModel->RowChanged(Item->Index()); }

void TListView::DoubleClicked() {
  TNotifyEvent handler = FOnDblClick;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

// Rows that lose the selection are reported before the row that gains it. Moving rows by a
// sort changes no row's selection, so it reports nothing.
void TListView::SelectionChanged(const std::vector<int>& deselected, const std::vector<int>& Selected) {
  TLVSelectItemEvent handler = FOnSelectItem;
  // Returns while sorting or when no handler is set. The copy lets the handler replace itself.
  if (!handler || FSorting) return;
  for (int row : deselected)
    if (row < FItems.Count()) CallGuarded(this, [&] { handler(this, FItems[row], false); });
  for (int row : Selected)
    if (row < FItems.Count()) CallGuarded(this, [&] { handler(this, FItems[row], true); });
}
