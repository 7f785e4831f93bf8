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
  static TDialogForm::TShowModalHook Hook;
  return Hook;
}
}  // namespace

// Every way of closing goes through done(), so the form always knows its modal result.
class TDialogForm::TDialogWindow : public QDialog {
public:
  explicit TDialogWindow(TDialogForm* Owner) : FOwner(Owner) {}
  void done(int Result) override {
    QDialog::done(Result);
    FOwner->Closed(Result);
  }
  // The close box, and Esc when no button takes it, close with mrCancel.
  void reject() override { done(mrCancel); }

protected:
  // Esc presses the cancel button; without an enabled one it does nothing, as in the standard
  // dialogs, where only a cancel button gives Esc a meaning.
  void keyPressEvent(QKeyEvent* Event) override {
    if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier) {
      FOwner->PressCancel();
      Event->accept();
      return;
    }
    QDialog::keyPressEvent(Event);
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

void TDialogForm::SetShowModalHook(TShowModalHook Hook) { ShowModalHook() = std::move(Hook); }

std::string TDialogForm::Caption() const { return QStringToAnsi(FDialog->windowTitle()); }

void TDialogForm::SetCaption(std::string_view Value) { FDialog->setWindowTitle(AnsiToQString(Value)); }

void TDialogForm::SetFont(const QStringList& Families, int PixelHeight) {
  QFont Font = FDialog->font();
  Font.setFamilies(Families);
  Font.setPixelSize(PixelHeight);
  FDialog->setFont(Font);
}

void TDialogForm::SetBorderWidth(int Value) {
  FBorderWidth = std::max(Value, 0);
  FClient->move(FBorderWidth, FBorderWidth);
}

void TDialogForm::InsertControl(TControl* Control) {
  QRect Bounds = Control->Handle()->geometry();
  Control->Handle()->setParent(FClient);
  Control->Handle()->setGeometry(Bounds);
  Control->Handle()->show();
  FControls.push_back(Control);
}

QSize TDialogForm::ClientSize() const { return FClient->size(); }

void TDialogForm::SetModalResult(TModalResult Value) {
  FModalResult = Value;
  if (Value != mrNone && FDialog->isVisible()) FDialog->done(Value);
}

void TDialogForm::Closed(int Result) { FModalResult = Result; }

bool TDialogForm::PressCancel() {
  for (TControl* Control : FControls) {
    auto* Button = dynamic_cast<TButton*>(Control);
    if (Button && Button->Cancel() && Button->Enabled()) {
      Button->Click();
      return true;
    }
  }
  return false;
}

TModalResult TDialogForm::ShowModal() {
  Prepare();
  FModalResult = mrNone;
  FDialog->setResult(mrNone);
  if (TShowModalHook Hook = ShowModalHook()) {
    FDialog->show();
    Hook(*this);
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
  QRect Extent;
  for (TControl* Control : FControls) Extent |= Control->Handle()->geometry();
  if (FAutoSize) FClient->resize(Extent.right() + 1, Extent.bottom() + 1);
  QSize Size = FClient->size() + QSize(2 * FBorderWidth, 2 * FBorderWidth);
  if (FBorderStyle == bsDialog)
    FDialog->setFixedSize(Size);
  else
    FDialog->resize(Size);
  ApplyTabOrder();
  if (FPosition == poMainFormCenter) CenterOverActiveWindow();
}

void TDialogForm::ApplyTabOrder() {
  std::vector<TControl*> Order;
  for (TControl* Control : FControls)
    if (Control->TabOrder() >= 0) Order.push_back(Control);
  std::stable_sort(Order.begin(), Order.end(), [](TControl* A, TControl* B) { return A->TabOrder() < B->TabOrder(); });
  for (size_t I = 1; I < Order.size(); ++I) QWidget::setTabOrder(Order[I - 1]->Handle(), Order[I]->Handle());
  if (!FShownBefore && !Order.empty()) Order.front()->SetFocus();
  FShownBefore = true;
}

void TDialogForm::CenterOverActiveWindow() {
  QWidget* Active = QApplication::activeWindow();
  if (Active == FDialog) Active = nullptr;
  QScreen* Screen = Active ? Active->screen() : QGuiApplication::primaryScreen();
  QRect Over = Active ? Active->frameGeometry() : (Screen ? Screen->availableGeometry() : QRect());
  QRect Frame(QPoint(0, 0), FDialog->size());
  Frame.moveCenter(Over.center());
  if (Screen) {
    QRect Room = Screen->availableGeometry();
    Frame.moveLeft(std::max(Room.left(), std::min(Frame.left(), Room.right() - Frame.width() + 1)));
    Frame.moveTop(std::max(Room.top(), std::min(Frame.top(), Room.bottom() - Frame.height() + 1)));
  }
  FDialog->move(Frame.topLeft());
  if (Active && Active->windowHandle()) {
    FDialog->winId();
    FDialog->windowHandle()->setTransientParent(Active->windowHandle());
  }
}
