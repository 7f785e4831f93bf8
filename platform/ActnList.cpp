/*
 * Wraps each action around a QAction that holds its caption, icon, shortcuts and enabled, visible
 * and checked states, while the hint, image index and shortcut values are also kept in fields so
 * the getters return them unchanged. Creating an action adds it to its list's vector and adds the
 * QAction to the list's form window, so its shortcuts fire while that window is active. Triggering
 * the QAction calls Execute, and destroying an action takes it out of the list. The hint helpers
 * split "short|long" texts.
 */
#include "ActnList.h"

#include <algorithm>

#include "Forms.h"
#include "ImgList.h"

std::string GetShortHint(std::string_view hint) {
  // Only the first bar splits: for "a|b|c" the short hint is "a" and the long hint is "b|c".
  size_t bar = hint.find('|');
  return std::string(bar == std::string_view::npos ? hint : hint.substr(0, bar));
}

std::string GetLongHint(std::string_view hint) {
  size_t bar = hint.find('|');
  return std::string(bar == std::string_view::npos ? hint : hint.substr(bar + 1));
}

// ---- TAction ----

TAction::TAction(TActionList* list, std::string Name) : TComponent(list), FList(list), FAction(std::make_unique<QAction>()) {
  SetName(std::move(Name));
  FAction->setShortcutContext(Qt::WindowShortcut);
  // Execute checks the enabled state and the handler itself, so a key or menu trigger on a
  // disabled action or one without a handler does nothing.
  QObject::connect(FAction.get(), &QAction::triggered, [this] { Execute(); });
  list->FActions.push_back(this);
  list->FForm->Window()->addAction(FAction.get());
}

TAction::~TAction() {
  auto& actions = FList->FActions;
  // The list holds plain pointers, so the entry must leave before the object is gone or Find and
  // IsShortCut would reach a dead action.
  actions.erase(std::remove(actions.begin(), actions.end(), this), actions.end());
}

std::string TAction::Caption() const { return QStringToAnsi(FAction->text()); }

void TAction::SetCaption(std::string_view Value) { FAction->setText(AnsiToQString(Value)); }

void TAction::SetHint(std::string Value) {
  FHint = std::move(Value);
  FAction->setToolTip(AnsiToQString(GetShortHint(FHint)));
  FAction->setStatusTip(AnsiToQString(FHint));
}

void TAction::SetImageIndex(int Value) {
  FImageIndex = Value;
  // Without an image list the icon is cleared, but the index is still stored.
  FAction->setIcon(FList->Images() ? FList->Images()->Icon(Value) : QIcon());
}

void TAction::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  // Applies the new primary key by rebuilding the QAction's key list from the kept secondaries.
  // They are moved out and moved straight back in.
  SetSecondaryShortCuts(std::move(FSecondaryShortCuts));
}

void TAction::SetSecondaryShortCuts(std::vector<TShortCut> Value) {
  FSecondaryShortCuts = std::move(Value);
  QList<QKeySequence> keys;
  // The primary goes first, which is the one a menu shows. scNone entries are skipped: primary
  // scNone with secondaries {A, scNone} gives the key list {A}.
  if (FShortCut != scNone) keys << QKeySequence(FShortCut);
  for (TShortCut key : FSecondaryShortCuts)
    if (key != scNone) keys << QKeySequence(key);
  FAction->setShortcuts(keys);
}

bool TAction::HasShortCut(TShortCut key) const {
  if (key == scNone) return false;
  return key == FShortCut || std::find(FSecondaryShortCuts.begin(), FSecondaryShortCuts.end(), key) != FSecondaryShortCuts.end();
}

void TAction::SetChecked(bool Value) {
  FAction->setCheckable(true);
  FAction->setChecked(Value);
}

bool TAction::Execute() {
  if (!Enabled() || !FOnExecute) return false;
  // Calls a local copy, so a handler that calls SetOnExecute does not replace the handler that is
  // running.
  TNotifyEvent handler = FOnExecute;
  CallGuarded(this, [&] { handler(this); });
  return true;
}

// ---- TActionList ----

TActionList::TActionList(TForm* form) : TComponent(form), FForm(form) { form->AddActionList(this); }

TAction* TActionList::Find(std::string_view Name) const {
  // Names are compared exactly. With duplicate names, the action added first wins.
  for (TAction* action : FActions)
    if (action->Name() == Name) return action;
  return nullptr;
}

bool TActionList::IsShortCut(TShortCut key) const {
  if (key == scNone) return false;
  for (TAction* action : FActions)
    if (action->HasShortCut(key) && action->Enabled() && action->Visible()) return true;
  return false;
}
