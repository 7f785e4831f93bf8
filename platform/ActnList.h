#pragma once
// Actions: named commands with a category, caption, hint, image, shortcut, enabled and visible
// states and an execute handler, shared by menu items. An action list belongs to a form; its
// shortcuts are handled before the focused control sees the key (TForm::IsShortCut).

#include <QAction>
#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

class TForm;
class TImageList;
class TActionList;

class TAction : public TComponent {
public:
  TAction(TActionList* list, std::string Name);
  ~TAction() override;

  const std::string& Category() const { return FCategory; }
  void SetCategory(std::string Value) { FCategory = std::move(Value); }
  std::string Caption() const;
  void SetCaption(std::string_view Value);
  // "short|long": the short hint is the tooltip, the whole text the status tip that becomes the
  // application's hint. Without a bar one text serves as both.
  const std::string& Hint() const { return FHint; }
  void SetHint(std::string Value);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  // Further keys that run the action; the menu shows the first shortcut only.
  const std::vector<TShortCut>& SecondaryShortCuts() const { return FSecondaryShortCuts; }
  void SetSecondaryShortCuts(std::vector<TShortCut> Value);
  bool HasShortCut(TShortCut key) const;
  // A checked action shows a tick in its menu items; setting it makes the action checkable.
  bool Checked() const { return FAction->isChecked(); }
  void SetChecked(bool Value);
  bool Enabled() const { return FAction->isEnabled(); }
  void SetEnabled(bool Value) { FAction->setEnabled(Value); }
  bool Visible() const { return FAction->isVisible(); }
  void SetVisible(bool Value) { FAction->setVisible(Value); }
  void SetOnExecute(TNotifyEvent handler) { FOnExecute = std::move(handler); }
  // Runs the handler when the action is enabled; answers whether it ran.
  bool Execute();

  QAction* Handle() const { return FAction.get(); }

private:
  TActionList* FList;
  std::unique_ptr<QAction> FAction;
  std::string FCategory;
  std::string FHint;
  int FImageIndex = -1;
  TShortCut FShortCut = scNone;
  std::vector<TShortCut> FSecondaryShortCuts;
  TNotifyEvent FOnExecute;
};

class TActionList : public TComponent {
public:
  // The list's actions act in form: their shortcuts work while it is the active window.
  explicit TActionList(TForm* form);
  ~TActionList() override { DestroyComponents(); }

  TImageList* Images() const { return FImages; }
  void SetImages(TImageList* Value) { FImages = Value; }
  int ActionCount() const { return static_cast<int>(FActions.size()); }
  TAction* Actions(int Index) const { return FActions.at(static_cast<size_t>(Index)); }
  TAction* Find(std::string_view Name) const;
  // True when an enabled, visible action of the list has key as its shortcut.
  bool IsShortCut(TShortCut key) const;

private:
  friend class TAction;
  TForm* FForm;
  TImageList* FImages = nullptr;
  std::vector<TAction*> FActions;
};

// The short and the long part of a hint "short|long"; without a bar both are the whole text.
std::string GetShortHint(std::string_view hint);
std::string GetLongHint(std::string_view hint);
