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
  explicit TListModel(TListView* Owner) : FOwner(Owner) {}

  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FOwner->FItems.Count(); }
  int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : FOwner->FColumns.Count(); }
  QVariant data(const QModelIndex& Index, int Role) const override {
    if (Role != Qt::DisplayRole || !Index.isValid()) return QVariant();
    const TListItem* Item = FOwner->FItems.Item(Index.row());
    return AnsiToQString(Index.column() == 0 ? Item->Caption() : Item->SubItem(Index.column() - 1));
  }
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
    if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section >= FOwner->FColumns.Count())
      return QVariant();
    return AnsiToQString(FOwner->FColumns[Section]->Caption());
  }
  Qt::ItemFlags flags(const QModelIndex& Index) const override {
    return Index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
  }

  void BeginInsertRows(int First, int Last) { beginInsertRows(QModelIndex(), First, Last); }
  void EndInsertRows() { endInsertRows(); }
  void BeginInsertColumn(int Column) { beginInsertColumns(QModelIndex(), Column, Column); }
  void EndInsertColumn() { endInsertColumns(); }
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  void RowChanged(int Row) { emit dataChanged(index(Row, 0), index(Row, columnCount(QModelIndex()) - 1)); }
  void ColumnChanged(int Column) { emit headerDataChanged(Qt::Horizontal, Column, Column); }

  // Moves the rows: row R goes to NewRowOf[R]. Reorder rearranges the rows' data in between, so
  // that the view's selection and current row follow their rows.
  void MoveRows(const std::vector<int>& NewRowOf, const std::function<void()>& Reorder) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    QModelIndexList From = persistentIndexList();
    QModelIndexList To;
    To.reserve(From.size());
    for (const QModelIndex& Index : From)
      To.append(index(NewRowOf[static_cast<size_t>(Index.row())], Index.column()));
    Reorder();
    changePersistentIndexList(From, To);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

private:
  TListView* FOwner;
};

// ---- TListColumn, TListColumns ----

void TListColumn::SetCaption(std::string Value) {
  FCaption = std::move(Value);
  FOwner->ColumnChanged(this);
}

int TListColumn::Width() const { return FOwner->FView->header()->sectionSize(FIndex); }

void TListColumn::SetWidth(int Value) { FOwner->FView->header()->resizeSection(FIndex, Value); }

TListColumn* TListColumns::Add() {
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
  return Index >= 0 && Index < FSubItems.Count() ? FSubItems[Index] : std::string();
}

bool TListItem::Selected() const { return FOwner->RowSelected(FIndex); }

void TListItem::SetSelected(bool Value) { FOwner->SelectRow(FIndex, Value); }

void TListItem::MakeVisible(bool PartialOK) { FOwner->ScrollTo(FIndex, PartialOK); }

TListItem* TListItems::Add() {
  int Row = Count();
  FOwner->RowsAdding(Row, Row);
  FItems.push_back(std::make_unique<TListItem>(FOwner));
  FItems.back()->FIndex = Row;
  FOwner->RowsAdded();
  return FItems.back().get();
}

void TListItems::Clear() {
  FOwner->RowsClearing();
  FItems.clear();
  FOwner->RowsCleared();
}

// ---- TListView ----

TListView::TListView(TComponent* AOwner)
    : TControl(AOwner, new QTreeView), FView(static_cast<QTreeView*>(Handle())),
      FModel(std::make_unique<TListModel>(this)), FColumns(this), FItems(this) {
  FView->setRootIsDecorated(false);
  FView->setItemsExpandable(false);
  FView->setUniformRowHeights(true);
  FView->setAllColumnsShowFocus(true);
  FView->setSelectionBehavior(QAbstractItemView::SelectRows);
  FView->setSelectionMode(QAbstractItemView::SingleSelection);
  FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FView->setSortingEnabled(false);
  FView->header()->setSectionsClickable(true);
  FView->header()->setSectionsMovable(false);
  FView->header()->setStretchLastSection(false);
  FView->header()->setHighlightSections(false);
  // The selection stays plainly visible when the list loses the focus.
  QPalette Colors = FView->palette();
  for (QPalette::ColorRole Role : {QPalette::Highlight, QPalette::HighlightedText})
    Colors.setColor(QPalette::Inactive, Role, Colors.color(QPalette::Active, Role));
  FView->setPalette(Colors);
  FView->setModel(FModel.get());
  QObject::connect(FView->header(), &QHeaderView::sectionClicked, [this](int Section) {
    TLVColumnClickEvent Handler = FOnColumnClick;
    if (Handler && Section < FColumns.Count()) CallGuarded(this, [&] { Handler(this, FColumns[Section]); });
  });
  QObject::connect(FView, &QAbstractItemView::doubleClicked, [this] { DoubleClicked(); });
  QObject::connect(FView->selectionModel(), &QItemSelectionModel::selectionChanged,
                   [this](const QItemSelection& Now, const QItemSelection& Before) {
                     auto Rows = [](const QItemSelection& Selection) {
                       std::vector<int> List;
                       for (const QModelIndex& Index : Selection.indexes())
                         if (Index.column() == 0) List.push_back(Index.row());
                       return List;
                     };
                     SelectionChanged(Rows(Before), Rows(Now));
                   });
}

// The view goes before the model it shows.
TListView::~TListView() { delete Handle(); }

TListItem* TListView::Selected() const {
  QModelIndexList Rows = FView->selectionModel()->selectedRows();
  return Rows.isEmpty() ? nullptr : FItems.Item(Rows.front().row());
}

bool TListView::RowSelected(int Row) const { return FView->selectionModel()->isRowSelected(Row, QModelIndex()); }

void TListView::SelectRow(int Row, bool Value) {
  QModelIndex Index = FModel->index(Row, 0);
  if (Value)
    FView->selectionModel()->setCurrentIndex(Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  else
    FView->selectionModel()->select(Index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

// A row counts as partly visible when any of its height lies in the viewport.
void TListView::ScrollTo(int Row, bool PartialOK) {
  QModelIndex Index = FModel->index(Row, 0);
  if (PartialOK) {
    QRect Shown = FView->visualRect(Index);
    if (Shown.isValid() && Shown.bottom() >= 0 && Shown.top() < FView->viewport()->height()) return;
  }
  FView->scrollTo(Index, QAbstractItemView::EnsureVisible);
}

void TListView::SetSortType(TSortType Value) {
  FSortType = Value;
  if (Value != stNone) CustomSort(0);
}

// Sorting works on a list of the rows and applies the new order only when the comparison has
// finished, so a comparison that fails leaves the rows as they were. Without OnCompare the
// order stays.
void TListView::CustomSort(intptr_t Data) {
  TLVCompareEvent Compare = FOnCompare;
  if (!Compare) return;
  std::vector<TListItem*> Order;
  for (const auto& Item : FItems.FItems) Order.push_back(Item.get());
  std::stable_sort(Order.begin(), Order.end(), [&](TListItem* A, TListItem* B) {
    int Result = 0;
    Compare(this, A, B, Data, Result);
    return Result < 0;
  });
  std::vector<int> NewRowOf(Order.size());
  for (size_t Row = 0; Row < Order.size(); ++Row) NewRowOf[static_cast<size_t>(Order[Row]->FIndex)] = static_cast<int>(Row);
  FSorting = true;
  FModel->MoveRows(NewRowOf, [&] {
    std::vector<std::unique_ptr<TListItem>>& Rows = FItems.FItems;
    std::vector<std::unique_ptr<TListItem>> Sorted(Rows.size());
    for (size_t Row = 0; Row < Rows.size(); ++Row) Sorted[static_cast<size_t>(NewRowOf[Row])] = std::move(Rows[Row]);
    Rows = std::move(Sorted);
    for (size_t Row = 0; Row < Rows.size(); ++Row) Rows[Row]->FIndex = static_cast<int>(Row);
  });
  FSorting = false;
}

void TListView::ColumnAdded(TListColumn* Column) {
  FModel->BeginInsertColumn(Column->Index());
  FModel->EndInsertColumn();
}

void TListView::ColumnChanged(TListColumn* Column) { FModel->ColumnChanged(Column->Index()); }

void TListView::RowsAdding(int First, int Last) { FModel->BeginInsertRows(First, Last); }

void TListView::RowsAdded() { FModel->EndInsertRows(); }

void TListView::RowsClearing() { FModel->BeginReset(); }

void TListView::RowsCleared() { FModel->EndReset(); }

void TListView::RowChanged(TListItem* Item) { FModel->RowChanged(Item->Index()); }

void TListView::DoubleClicked() {
  TNotifyEvent Handler = FOnDblClick;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

// Rows that lose the selection are reported before the row that gains it. Moving rows by a
// sort changes no row's selection, so it reports nothing.
void TListView::SelectionChanged(const std::vector<int>& Deselected, const std::vector<int>& Selected) {
  TLVSelectItemEvent Handler = FOnSelectItem;
  if (!Handler || FSorting) return;
  for (int Row : Deselected)
    if (Row < FItems.Count()) CallGuarded(this, [&] { Handler(this, FItems[Row], false); });
  for (int Row : Selected)
    if (Row < FItems.Count()) CallGuarded(this, [&] { Handler(this, FItems[Row], true); });
}
