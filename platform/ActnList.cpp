#include "ActnList.h"

#include <algorithm>

#include "Forms.h"
#include "ImgList.h"

std::string GetShortHint(std::string_view Hint) {
  size_t Bar = Hint.find('|');
  return std::string(Bar == std::string_view::npos ? Hint : Hint.substr(0, Bar));
}

std::string GetLongHint(std::string_view Hint) {
  size_t Bar = Hint.find('|');
  return std::string(Bar == std::string_view::npos ? Hint : Hint.substr(Bar + 1));
}

// ---- TAction ----

TAction::TAction(TActionList* List, std::string Name) : TComponent(List), FList(List), FAction(std::make_unique<QAction>()) {
  SetName(std::move(Name));
  FAction->setShortcutContext(Qt::WindowShortcut);
  QObject::connect(FAction.get(), &QAction::triggered, [this] { Execute(); });
  List->FActions.push_back(this);
  List->FForm->Window()->addAction(FAction.get());
}

TAction::~TAction() {
  auto& Actions = FList->FActions;
  Actions.erase(std::remove(Actions.begin(), Actions.end(), this), Actions.end());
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
  FAction->setIcon(FList->Images() ? FList->Images()->Icon(Value) : QIcon());
}

void TAction::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  SetSecondaryShortCuts(std::move(FSecondaryShortCuts));
}

void TAction::SetSecondaryShortCuts(std::vector<TShortCut> Value) {
  FSecondaryShortCuts = std::move(Value);
  QList<QKeySequence> Keys;
  if (FShortCut != scNone) Keys << QKeySequence(FShortCut);
  for (TShortCut Key : FSecondaryShortCuts)
    if (Key != scNone) Keys << QKeySequence(Key);
  FAction->setShortcuts(Keys);
}

bool TAction::HasShortCut(TShortCut Key) const {
  if (Key == scNone) return false;
  return Key == FShortCut || std::find(FSecondaryShortCuts.begin(), FSecondaryShortCuts.end(), Key) != FSecondaryShortCuts.end();
}

void TAction::SetChecked(bool Value) {
  FAction->setCheckable(true);
  FAction->setChecked(Value);
}

bool TAction::Execute() {
  if (!Enabled() || !FOnExecute) return false;
  TNotifyEvent Handler = FOnExecute;
  CallGuarded(this, [&] { Handler(this); });
  return true;
}

// ---- TActionList ----

TActionList::TActionList(TForm* Form) : TComponent(Form), FForm(Form) { Form->AddActionList(this); }

TAction* TActionList::Find(std::string_view Name) const {
  for (TAction* Action : FActions)
    if (Action->Name() == Name) return Action;
  return nullptr;
}

bool TActionList::IsShortCut(TShortCut Key) const {
  if (Key == scNone) return false;
  for (TAction* Action : FActions)
    if (Action->HasShortCut(Key) && Action->Enabled() && Action->Visible()) return true;
  return false;
}
