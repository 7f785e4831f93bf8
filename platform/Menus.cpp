#include "Menus.h"

#include "ActnList.h"
#include "Forms.h"

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* AOwner, std::string Name, std::string_view Caption)
    : TComponent(AOwner), FMenu(std::make_unique<QMenu>(AnsiToQString(Caption))) {
  SetName(std::move(Name));
  FEntry = FMenu->menuAction();
  QObject::connect(FMenu.get(), &QMenu::aboutToShow, [this] { Click(); });
}

TMenuItem::TMenuItem(TComponent* AOwner, std::string Name, TAction* Action) : TComponent(AOwner), FAction(Action) {
  SetName(std::move(Name));
  if (!Action) {
    FSeparator = std::make_unique<QAction>();
    FSeparator->setSeparator(true);
  }
  FEntry = Action ? Action->Handle() : FSeparator.get();
}

TMenuItem::TMenuItem(TComponent* AOwner, std::string Name, std::string_view Caption, TNotifyEvent OnClick)
    : TComponent(AOwner), FSeparator(std::make_unique<QAction>(AnsiToQString(Caption))), FOnClick(std::move(OnClick)) {
  SetName(std::move(Name));
  FEntry = FSeparator.get();
  QObject::connect(FEntry, &QAction::triggered, [this] { Click(); });
}

// A deleted QMenu or separator leaves its parent by itself; an action's QAction stays with the
// action, which may outlive the menu.
TMenuItem::~TMenuItem() { DestroyComponents(); }

void TMenuItem::Add(TMenuItem* Item) {
  FItems.push_back(Item);
  FMenu->addAction(Item->Handle());
}

void TMenuItem::Clear() {
  std::vector<TMenuItem*> Items;
  Items.swap(FItems);
  for (TMenuItem* Item : Items) {
    FMenu->removeAction(Item->Handle());
    if (Item->Owner() == this) delete Item;
  }
}

std::string TMenuItem::Caption() const { return QStringToAnsi(FEntry->text()); }

void TMenuItem::Click() {
  TNotifyEvent Handler = FOnClick;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

// ---- TPopupMenu ----

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FMenu(std::make_unique<QMenu>()) {}

TPopupMenu::~TPopupMenu() { DestroyComponents(); }

void TPopupMenu::Add(TMenuItem* Item) {
  FItems.push_back(Item);
  FMenu->addAction(Item->Handle());
}

void TPopupMenu::Popup(int X, int Y) {
  TNotifyEvent Handler = FOnPopup;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
  FMenu->popup(QPoint(X, Y));
}

// ---- TMainMenu ----

TMainMenu::TMainMenu(TForm* Form) : TComponent(Form), FBar(new QMenuBar) { Form->SetMenu(this); }

TMainMenu::~TMainMenu() { DestroyComponents(); }

void TMainMenu::Add(TMenuItem* Menu) {
  FMenus.push_back(Menu);
  FBar->addAction(Menu->Handle());
}

namespace {
TMenuItem* FindIn(TMenuItem* Item, std::string_view Name) {
  if (Item->Name() == Name) return Item;
  for (int I = 0; I < Item->Count(); ++I)
    if (TMenuItem* Found = FindIn(Item->Items(I), Name)) return Found;
  return nullptr;
}
}  // namespace

TMenuItem* TMainMenu::FindItem(std::string_view Name) const {
  for (TMenuItem* Menu : FMenus)
    if (TMenuItem* Found = FindIn(Menu, Name)) return Found;
  return nullptr;
}
