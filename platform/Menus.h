#pragma once
// The main menu: a menu bar of named menus whose items are bound to actions (showing their
// caption, image and shortcut), plain items with a caption and a click handler, submenus or
// separators; and popup menus of the same items, shown where the user clicked.

#include <QMenu>
#include <QMenuBar>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

class TAction;
class TForm;

// One entry of a menu: a menu of its own (top level), an action's item, or a separator.
class TMenuItem : public TComponent {
public:
  // A menu with a caption; its items are added with Add.
  TMenuItem(TComponent* AOwner, std::string Name, std::string_view caption);
  // An item bound to Action, or a separator when Action is null.
  TMenuItem(TComponent* AOwner, std::string Name, TAction* action);
  // A plain item: its caption, and onClick when chosen.
  TMenuItem(TComponent* AOwner, std::string Name, std::string_view caption, TNotifyEvent onClick);
  ~TMenuItem() override;

  void Add(TMenuItem* Item);
  // Takes every item out of the menu and destroys those the menu owns.
  void Clear();
  void SetEnabled(bool Value) { FEntry->setEnabled(Value); }
  bool Enabled() const { return FEntry->isEnabled(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  TAction* Action() const { return FAction; }
  bool IsLine() const { return !FAction && !FMenu; }
  std::string Caption() const;
  // For a menu: runs when the menu is about to open.
  void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
  void Click();

  QMenu* Menu() const { return FMenu.get(); }
  // The entry as it stands in its parent menu.
  QAction* Handle() const { return FEntry; }

private:
  std::unique_ptr<QMenu> FMenu;
  std::unique_ptr<QAction> FSeparator;  // a separator's or a plain item's own entry
  TAction* FAction = nullptr;
  QAction* FEntry = nullptr;
  std::vector<TMenuItem*> FItems;
  TNotifyEvent FOnClick;
};

// A menu shown at a point of the screen (a right click's). Its items are added as to a menu
// item; OnPopup runs before it shows.
class TPopupMenu : public TComponent {
public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;

  void Add(TMenuItem* Item);
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)); }
  void SetOnPopup(TNotifyEvent handler) { FOnPopup = std::move(handler); }
  // Shows the menu with its top-left corner at the screen point x, y, and returns at once.
  void Popup(int x, int y);

  QMenu* Handle() const { return FMenu.get(); }

private:
  std::unique_ptr<QMenu> FMenu;
  std::vector<TMenuItem*> FItems;
  TNotifyEvent FOnPopup;
};

class TMainMenu : public TComponent {
public:
  explicit TMainMenu(TForm* form);
  ~TMainMenu() override;

  void Add(TMenuItem* menu);
  int Count() const { return static_cast<int>(FMenus.size()); }
  TMenuItem* Items(int Index) const { return FMenus.at(static_cast<size_t>(Index)); }
  // The item of that name anywhere in the menu, or null.
  TMenuItem* FindItem(std::string_view Name) const;
  QMenuBar* Handle() const { return FBar; }

private:
  QMenuBar* FBar;  // owned by the form's window once set as its menu bar
  std::vector<TMenuItem*> FMenus;
};
