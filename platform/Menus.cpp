/*
 * Builds menus on Qt, where each TMenuItem stands in its parent menu, popup or bar as one QAction
 * kept in FEntry. That entry is the menuAction of the item's own QMenu, the bound action's handle,
 * or a QAction the item owns in FSeparator. Parents keep raw pointers to their children, and Clear
 * deletes only the children the menu owns. Click handlers are copied and then run through
 * CallGuarded. FindItem searches each top-level menu depth-first.
 */
#include "Menus.h"

#include "ActnList.h"
#include "Forms.h"

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* AOwner, std::string Name, std::string_view caption)
    : TComponent(AOwner), FMenu(std::make_unique<QMenu>(AnsiToQString(caption))) {
  SetName(std::move(Name));
  // The menu's own action is its entry in the parent, so Caption, SetEnabled and Enabled work on
  // that action.
  FEntry = FMenu->menuAction();
  // A menu's OnClick runs before every opening, so the handler can still change the items about to
  // be shown.
  QObject::connect(FMenu.get(), &QMenu::aboutToShow, [this] { Click(); });
}

TMenuItem::TMenuItem(TComponent* AOwner, std::string Name, TAction* action) : TComponent(AOwner), FAction(action) {
  SetName(std::move(Name));
  if (!action) {
    FSeparator = std::make_unique<QAction>();
    FSeparator->setSeparator(true);
  }
  // A bound item has no QAction of its own, so SetEnabled and Caption act directly on the action's
  // handle.
  FEntry = action ? action->Handle() : FSeparator.get();
}

TMenuItem::TMenuItem(TComponent* AOwner, std::string Name, std::string_view caption, TNotifyEvent onClick)
    : TComponent(AOwner), FSeparator(std::make_unique<QAction>(AnsiToQString(caption))), FOnClick(std::move(onClick)) {
  SetName(std::move(Name));
  FEntry = FSeparator.get();
  QObject::connect(FEntry, &QAction::triggered, [this] { Click(); });
}

// A deleted QMenu or separator leaves its parent by itself; an action's QAction stays with the
// action, which may outlive the menu.
TMenuItem::~TMenuItem() { DestroyComponents(); }

void TMenuItem::Add(TMenuItem* Item) {
  FItems.push_back(Item);
  // Only the caption constructor creates FMenu, so Add may be called only on an item made by that
  // constructor.
  FMenu->addAction(Item->Handle());
}

void TMenuItem::Clear() {
  std::vector<TMenuItem*> items;
  // The list is emptied before any deletion, so Count and Items already report an empty menu while
  // items are being destroyed.
  items.swap(FItems);
  for (TMenuItem* item : items) {
    FMenu->removeAction(item->Handle());
    // An item owned by another component is only detached here and is left for its owner to
    // delete.
    if (item->Owner() == this) delete item;
  }
}

std::string TMenuItem::Caption() const { return QStringToAnsi(FEntry->text()); }

void TMenuItem::Click() {
  // The copy keeps the handler alive even if the handler replaces FOnClick while it runs.
  TNotifyEvent handler = FOnClick;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

// ---- TPopupMenu ----

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FMenu(std::make_unique<QMenu>()) {}

TPopupMenu::~TPopupMenu() { DestroyComponents(); }

void TPopupMenu::Add(TMenuItem* Item) {
  FItems.push_back(Item);
  FMenu->addAction(Item->Handle());
}

void TPopupMenu::Popup(int x, int y) {
  TNotifyEvent handler = FOnPopup;
  // OnPopup runs before the menu is shown, so any changes it makes to the items appear in this
  // popup.
  if (handler) CallGuarded(this, [&] { handler(this); });
  FMenu->popup(QPoint(x, y));
}

// ---- TMainMenu ----

TMainMenu::TMainMenu(TForm* form) : TComponent(form), FBar(new QMenuBar) { form->SetMenu(this); }

TMainMenu::~TMainMenu() { DestroyComponents(); }

void TMainMenu::Add(TMenuItem* menu) {
  FMenus.push_back(menu);
  FBar->addAction(menu->Handle());
}

namespace {
// The item itself is tested first, then its children in menu order, so when names repeat the first
// match in that order wins.
TMenuItem* FindIn(TMenuItem* Item, std::string_view Name) {
  if (Item->Name() == Name) return Item;
  for (int i = 0; i < Item->Count(); ++i)
    if (TMenuItem* found = FindIn(Item->Items(i), Name)) return found;
  return nullptr;
}
}  // namespace

TMenuItem* TMainMenu::FindItem(std::string_view Name) const {
  // Top-level menus are searched in the order they were added.
  for (TMenuItem* menu : FMenus)
    if (TMenuItem* found = FindIn(menu, Name)) return found;
  return nullptr;
}
