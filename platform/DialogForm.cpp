#include "DialogForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "Forms.h"
#include "WinApiUi.h"

namespace {
TDialogForm::TShowModalHook& ShowModalHook() {
  static TDialogForm::TShowModalHook hook;
  return hook;
}
}  // namespace

// Every way of closing goes through done(), so the form always knows its modal result.
class TDialogForm::TDialogWindow : public QDialog {
public:
  explicit TDialogWindow(TDialogForm* owner) : FOwner(owner) {}
  void done(int result) override {
    QDialog::done(result);
    FOwner->Closed(result);
  }
  // The close box, and Esc when no button takes it, close with mrCancel.
  void reject() override { done(mrCancel); }

protected:
  // Esc presses the cancel button; without an enabled one it does nothing, as in the standard
  // dialogs, where only a cancel button gives Esc a meaning.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      FOwner->PressCancel();
      event->accept();
      return;
    }
    QDialog::keyPressEvent(event);
  }

private:
  TDialogForm* FOwner;
};

TDialogForm::TDialogForm(TComponent* AOwner) : TComponent(AOwner), FDialog(new TDialogWindow(this)) {
  FClient = new QWidget(FDialog);
  FDialog->setWindowModality(Qt::ApplicationModal);
}

TDialogForm::~TDialogForm() {
  // Controls wrap widgets of the client area: they go first, while the area still exists.
  DestroyComponents();
  delete FDialog.data();
}

void TDialogForm::SetShowModalHook(TShowModalHook hook) { ShowModalHook() = std::move(hook); }

std::string TDialogForm::Caption() const { return QStringToAnsi(FDialog->windowTitle()); }

void TDialogForm::SetCaption(std::string_view Value) { FDialog->setWindowTitle(AnsiToQString(Value)); }

void TDialogForm::SetFont(const QStringList& families, int pixelHeight) {
  QFont font = FDialog->font();
  font.setFamilies(families);
  font.setPixelSize(pixelHeight);
  FDialog->setFont(font);
}

void TDialogForm::SetBorderWidth(int Value) {
  FBorderWidth = std::max(Value, 0);
  FClient->move(FBorderWidth, FBorderWidth);
}

void TDialogForm::InsertControl(TControl* control) {
  QRect bounds = control->Handle()->geometry();
  control->Handle()->setParent(FClient);
  control->Handle()->setGeometry(bounds);
  control->Handle()->show();
  FControls.push_back(control);
}

QSize TDialogForm::ClientSize() const { return FClient->size(); }

void TDialogForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  if (Value != mrNone && FDialog->isVisible()) FDialog->done(Value);
}

void TDialogForm::Closed(int result) { FModalResult = result; }

bool TDialogForm::PressCancel() {
  for (TControl* control : FControls) {
    auto* button = dynamic_cast<TButton*>(control);
    if (button && button->Cancel() && button->Enabled()) {
      button->Click();
      return true;
    }
  }
  return false;
}

TModalResult TDialogForm::ShowModal() {
  Prepare();
  FModalResult = mrNone;
  FDialog->setResult(mrNone);
  if (TShowModalHook hook = ShowModalHook()) {
    FDialog->show();
    hook(*this);
    if (FDialog->isVisible()) FDialog->done(mrCancel);
    return FModalResult;
  }
  if (!HasDisplay()) return FModalResult = mrCancel;
  FDialog->exec();
  return FModalResult;
}

// Size, Tab order and place, worked out afresh for every showing (the caption or the controls
// may have changed), except the first focus, which later showings leave where the user left it.
void TDialogForm::Prepare() {
  QRect extent;
  for (TControl* control : FControls) extent |= control->Handle()->geometry();
  if (FAutoSize) FClient->resize(extent.right() + 1, extent.bottom() + 1);
  QSize size = FClient->size() + QSize(2 * FBorderWidth, 2 * FBorderWidth);
  if (FBorderStyle == bsDialog)
    FDialog->setFixedSize(size);
  else
    FDialog->resize(size);
  ApplyTabOrder();
  if (FPosition == poMainFormCenter) CenterOverActiveWindow();
}

void TDialogForm::ApplyTabOrder() {
  std::vector<TControl*> order;
  for (TControl* control : FControls)
    if (control->TabOrder() >= 0) order.push_back(control);
  std::stable_sort(order.begin(), order.end(), [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1]->Handle(), order[i]->Handle());
  if (!FShownBefore && !order.empty()) order.front()->SetFocus();
  FShownBefore = true;
}

void TDialogForm::CenterOverActiveWindow() {
  QWidget* active = QApplication::activeWindow();
  if (active == FDialog) active = nullptr;
  QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen();
  QRect over = active ? active->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
  QRect frame(QPoint(0, 0), FDialog->size());
  frame.moveCenter(over.center());
  if (screen) {
    QRect room = screen->availableGeometry();
    frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() - frame.width() + 1)));
    frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() - frame.height() + 1)));
  }
  FDialog->move(frame.topLeft());
  if (active && active->windowHandle()) {
    FDialog->winId();
    FDialog->windowHandle()->setTransientParent(active->windowHandle());
  }
}
