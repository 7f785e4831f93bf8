/*
 * The insert-code dialog lists every member of every built-in class as a row (class, return value,
 * member text, description), which can be sorted by column, searched and picked. ShowInsertDialog
 * makes the form once and keeps it in InsertForm. The list given at creation is read only inside
 * the constructor. A column click records the sort column and direction in tags and starts a sort
 * through lvAppxCompare. The search lower-cases its text and walks the rows in a circle from the
 * selection.
 */
#include "frmInsert.h"

#include <memory>

#include "Forms.h"
#include "SysUtils.h"
#include "ZoMsgBox.h"
#include "ovru.h"
#include "CodePage.h"

// Set by ShowInsertDialog and cleared by the destructor.
TInsertForm* InsertForm = nullptr;

namespace {

constexpr const char* PlainCaption = "插入代码";

struct TColumnRow {
  const char* Caption;
  int Width;
};
// The captions are UTF-8 and are converted when the columns are made; the widths are in pixels.
const TColumnRow ColumnRows[] = {{"类", 68}, {"返回值", 68}, {"方法和属性", 200}, {"说明", 200}};

// The hourglass for the lifetime of a block, also when the block fails.
class TBusyCursor {
public:
  // Ties one Begin and one End to the object's lifetime, so the count stays balanced when a sort
  // throws.
  TBusyCursor() { BeginBusyCursor(); }
  ~TBusyCursor() { EndBusyCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// Lower-cases Text and looks for lower in it; lower must already be lower-case. An empty lower
// matches any text, but eFindChange never searches for one.
bool Contains(std::string_view Text, const std::string& lower) { return LowerCase(Text).find(lower) != std::string::npos; }

}  // namespace

// ---- creation ----

TInsertForm::TInsertForm(TComponent* AOwner, const TBuiltins* loaded) : TDialogForm(AOwner), FLoaded(loaded) {
  CreateComponents();
  try {
    // A failure while filling is reported through the application, and the form is still made,
    // with whatever rows were added.
    FormCreate(this);
  } catch (...) {
    Application->HandleException(this);
  }
  FLoaded = nullptr;  // the owner's list is read at creation only
}

TInsertForm::~TInsertForm() {
  // Clearing the global makes the next ShowInsertDialog create a new form instead of using a
  // destroyed one.
  if (InsertForm == this) InsertForm = nullptr;
}

void TInsertForm::CreateComponents() {
  SetCaption(Utf8ToAnsi(PlainCaption));
  SetBorderStyle(bsDialog);
  SetBorderWidth(12);
  SetAutoSize(true);
  SetPosition(poMainFormCenter);
  SetFont({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")}, 12);
  CreateList();
  Label1 = new TLabel(this);
  Label1->SetCaption("查找内容"_gbk);
  Label1->SetPosition(0, 308);
  eFind = new TEdit(this);
  eFind->SetBounds(64, 304, 160, 20);
  eFind->SetTabOrder(1);
  eFind->SetOnChange([this](TComponent* Sender) { eFindChange(Sender); });
  btnNext = new TButton(this);
  btnNext->SetCaption("查找下一个"_gbk);
  btnNext->SetBounds(232, 304, 75, 25);
  btnNext->SetEnabled(false);
  btnNext->SetTabOrder(2);
  btnNext->SetOnClick([this](TComponent* Sender) { eFindChange(Sender); });
  btnOK = new TButton(this);
  btnOK->SetCaption("确定"_gbk);
  btnOK->SetBounds(403, 304, 75, 25);
  btnOK->SetDefault(true);
  btnOK->SetEnabled(false);
  btnOK->SetModalResult(mrOk);
  btnOK->SetTabOrder(3);
  btnCancel = new TButton(this);
  btnCancel->SetCaption("取消"_gbk);
  btnCancel->SetBounds(487, 304, 75, 25);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetTabOrder(4);
  for (TControl* control : std::initializer_list<TControl*>{lvAppx, Label1, eFind, btnNext, btnOK, btnCancel})
    InsertControl(control);
}

void TInsertForm::CreateList() {
  lvAppx = new TListView(this);
  lvAppx->SetBounds(0, 0, 562, 295);
  lvAppx->SetTabOrder(0);
  for (const TColumnRow& row : ColumnRows) {
    TListColumn* column = lvAppx->Columns().Add();
    column->SetCaption(Utf8ToAnsi(row.Caption));
    column->SetWidth(row.Width);
  }
  lvAppx->SetOnColumnClick([this](TComponent* Sender, TListColumn* Column) { lvAppxColumnClick(Sender, Column); });
  lvAppx->SetOnCompare([this](TComponent* Sender, TListItem* item1, TListItem* item2, intptr_t Data, int& compare) {
    lvAppxCompare(Sender, item1, item2, Data, compare);
  });
  lvAppx->SetOnDblClick([this](TComponent* Sender) { lvAppxDblClick(Sender); });
  lvAppx->SetOnSelectItem([this](TComponent* Sender, TListItem* Item, bool Selected) { lvAppxSelectItem(Sender, Item, Selected); });
}

void TInsertForm::FormCreate(TComponent* /*Sender*/) {
  // A null or empty list makes the form ask the kernel itself.
  if (FLoaded && !FLoaded->Empty())
    FillList(*FLoaded);
  else
    LoadBuiltins();
}

// ---- the list of built-ins ----

void TInsertForm::LoadBuiltins() { FillList(TBuiltins::Load(this)); }

void TInsertForm::FillList(const TBuiltins& list) {
  for (const TBuiltinsClass& cls : list.Classes()) {
    for (const TBuiltinsMember& member : cls.Members) {
      TListItem* item = lvAppx->Items().Add();
      // Each member gets its own row, with the class name repeated in it.
      item->SetCaption(cls.Name);
      SplitSignature(item, member.Signature);
      item->SubItems().Add(member.Description);
    }
  }
  // Each click turns its column's flag back to ascending; the sort keeps the order of equal
  // keys, so the members stay in order within each class.
  lvAppx->Columns()[0]->SetTag(1);
  lvAppx->Columns()[2]->SetTag(1);
  // Both tags start at 1, so each click makes its column ascending (tag 0). Sorting by member
  // first and then stably by class leaves members in alphabetical order within each class.
  lvAppxColumnClick(lvAppx, lvAppx->Columns()[2]);
  lvAppxColumnClick(lvAppx, lvAppx->Columns()[0]);
  SetCaption(Format("插入代码  -  [%d]"_gbk, {lvAppx->Items().Count()}));
}

void TInsertForm::SplitSignature(TListItem* Item, std::string_view signature) {
  std::string result, member;
  ::SplitSignature(signature, result, member);
  Item->SubItems().Add(result);
  Item->SubItems().Add(member);
}

// ---- sorting ----

void TInsertForm::lvAppxColumnClick(TComponent* /*Sender*/, TListColumn* Column) {
  TBusyCursor busy;
  // The list's tag tells lvAppxCompare which column to use.
  lvAppx->SetTag(Column->Index());
  // The direction flips between 0 and 1, so a second click on the same column reverses the order.
  Column->SetTag(1 - Column->Tag());
  // Switching the sort type to stBoth and back sorts the rows once with lvAppxCompare. The list is
  // not kept sorted after that.
  lvAppx->SetSortType(stBoth);
  lvAppx->SetSortType(stNone);
  // The selected row is scrolled back into view after the rows have moved.
  if (TListItem* selected = lvAppx->Selected()) selected->MakeVisible(true);
}

// ASCII letters compare without regard to case, everything else by its bytes (Chinese texts by
// their GBK codes); a text that begins another comes first.
void TInsertForm::lvAppxCompare(TComponent* /*Sender*/, TListItem* item1, TListItem* item2, intptr_t /*Data*/,
                                int& compare) {
  intptr_t column = lvAppx->Tag();
  auto key = [column](const TListItem* Item) {
    // Column 0 is the caption; columns 1 to 3 are sub-items 0 to 2.
    return column == 0 ? Item->Caption() : Item->SubItem(static_cast<int>(column - 1));
  };
  // Descending order swaps the arguments instead of negating the result.
  if (lvAppx->Columns()[static_cast<int>(column)]->Tag() == 0)
    compare = CompareText(key(item1), key(item2));
  else
    compare = CompareText(key(item2), key(item1));
}

// ---- selection and search ----

void TInsertForm::lvAppxSelectItem(TComponent* /*Sender*/, TListItem* Item, bool Selected) {
  btnOK->SetEnabled(Selected);
  // The caption shows the selection's place, for example "[  12/340 ]" for the twelfth of 340
  // rows.
  if (Selected) SetCaption(Format("插入代码  -  [%4d/%-4d]"_gbk, {Item->Index() + 1, lvAppx->Items().Count()}));
}

void TInsertForm::lvAppxDblClick(TComponent* /*Sender*/) {
  // A double-click closes with OK only when a row is selected.
  if (btnOK->Enabled()) SetModalResult(mrOk);
}

// Typing searches from the selected row, so a row that still matches stays; Find Next starts
// behind it. Either way the search wraps around to the top.
void TInsertForm::eFindChange(TComponent* Sender) {
  FFindText = LowerCase(Trim(eFind->Text()));
  btnNext->SetEnabled(!FFindText.empty());
  if (FFindText.empty()) return;
  int count = lvAppx->Items().Count();
  TListItem* selected = lvAppx->Selected();
  // Typing starts at the selected row and Find Next at the row after it. With index 9 selected out
  // of 10 rows, Find Next starts at 10, which the modulo turns into row 0.
  int start = selected ? selected->Index() + (Sender == btnNext ? 1 : 0) : 0;
  // With no rows, the loop does nothing and the selection stays as it was.
  for (int step = 0; step < count; ++step) {
    TListItem* item = lvAppx->Items()[(start + step) % count];
    if (!ItemMatches(item)) continue;
    item->SetSelected(true);
    item->MakeVisible(false);
    return;
  }
}

bool TInsertForm::ItemMatches(TListItem* Item) const {
  if (Contains(Item->Caption(), FFindText)) return true;
  // The three sub-items are the return value, the member text and the description.
  for (int i = 0; i < 3; ++i)
    if (Contains(Item->SubItem(i), FFindText)) return true;
  return false;
}

// ---- the dialog's use ----

bool ShowInsertDialog(std::string& Text, const TBuiltins* loaded) {
  // The list passed in is used only by the first call, which creates the form.
  if (!InsertForm) InsertForm = new TInsertForm(Application, loaded);
  if (InsertForm->ShowModal() != mrOk) return false;
  TListItem* selected = InsertForm->lvAppx->Selected();
  // OK is enabled only for a selected row; this check also covers a selection that has been lost.
  if (!selected) return false;
  // Sub-item 1 is the member text, and it is what gets inserted.
  Text = selected->SubItem(1);
  return true;
}
