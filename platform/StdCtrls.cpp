/*
 * Wraps one Qt widget per control. TControl holds the widget in a QPointer, and each subclass
 * keeps a typed pointer to the same widget. Texts are converted between the program's encoding and
 * QString on every get and set. Change and click handlers are copied and then run through
 * CallGuarded. A button press first closes a QDialog window with the button's modal result, then
 * runs OnClick.
 */
#include "StdCtrls.h"

#include <QCheckBox>
#include <QDialog>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Forms.h"

// ---- TControl ----

TControl::TControl(TComponent* AOwner, QWidget* widget) : TComponent(AOwner), FWidget(widget) {}

// The QPointer becomes null if Qt has already deleted the widget, for example along with its
// parent, so the delete then does nothing.
TControl::~TControl() { delete FWidget.data(); }

void TControl::SetBounds(int left, int top, int width, int height) { FWidget->setGeometry(left, top, width, height); }

// ---- TLabel ----

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel), FLabel(static_cast<QLabel*>(Handle())) {
  // With plain text, a caption containing markup characters such as "<" is shown exactly as
  // written.
  FLabel->setTextFormat(Qt::PlainText);
}

std::string TLabel::Caption() const { return QStringToAnsi(FLabel->text()); }

void TLabel::SetCaption(std::string_view Value) {
  FLabel->setText(AnsiToQString(Value));
  // The label is resized to fit its new text, which replaces any width given earlier through
  // SetBounds.
  FLabel->adjustSize();
}

void TLabel::SetPosition(int left, int top) {
  // move keeps the old size, so adjustSize refits the label to its current text.
  FLabel->move(left, top);
  FLabel->adjustSize();
}

// ---- TEdit ----

TEdit::TEdit(TComponent* AOwner) : TControl(AOwner, new QLineEdit), FEdit(static_cast<QLineEdit*>(Handle())) {
  QObject::connect(FEdit, &QLineEdit::textChanged, [this] {
    // The copy keeps the handler alive even if the handler replaces FOnChange while it runs.
    TNotifyEvent handler = FOnChange;
    if (handler) CallGuarded(this, [&] { handler(this); });
  });
}

std::string TEdit::Text() const { return QStringToAnsi(FEdit->text()); }

void TEdit::SetText(std::string_view Value) { FEdit->setText(AnsiToQString(Value)); }

// ---- TSpinEdit ----

TSpinEdit::TSpinEdit(TComponent* AOwner) : TControl(AOwner, new QSpinBox), FSpin(static_cast<QSpinBox*>(Handle())) {}

int TSpinEdit::Value() const { return FSpin->value(); }

void TSpinEdit::SetValue(int Value) { FSpin->setValue(Value); }

// Changing the range clamps the current value into it, so Value may change as a result.
void TSpinEdit::SetRange(int minValue, int maxValue) { FSpin->setRange(minValue, maxValue); }

int TSpinEdit::MinValue() const { return FSpin->minimum(); }

int TSpinEdit::MaxValue() const { return FSpin->maximum(); }

// ---- TCheckBox ----

TCheckBox::TCheckBox(TComponent* AOwner) : TControl(AOwner, new QCheckBox), FBox(static_cast<QCheckBox*>(Handle())) {}

std::string TCheckBox::Caption() const { return QStringToAnsi(FBox->text()); }

void TCheckBox::SetCaption(std::string_view Value) {
  FBox->setText(AnsiToQString(Value));
  // The box is resized to fit its new caption.
  FBox->adjustSize();
}

bool TCheckBox::Checked() const { return FBox->isChecked(); }

void TCheckBox::SetChecked(bool Value) { FBox->setChecked(Value); }

// ---- TButton ----

TButton::TButton(TComponent* AOwner) : TControl(AOwner, new QPushButton), FButton(static_cast<QPushButton*>(Handle())) {
  QObject::connect(FButton, &QPushButton::clicked, [this] { Clicked(); });
}

std::string TButton::Caption() const { return QStringToAnsi(FButton->text()); }

void TButton::SetCaption(std::string_view Value) { FButton->setText(AnsiToQString(Value)); }

bool TButton::Default() const { return FButton->isDefault(); }

void TButton::SetDefault(bool Value) { FButton->setDefault(Value); }

void TButton::SetCancel(bool Value) {
  FCancel = Value;
  // The role is kept both in FCancel, for Cancel(), and on the widget under CancelProperty, where
  // code that has only the widget can find it.
  FButton->setProperty(CancelProperty, Value);
}

void TButton::Click() {
  // click() emits clicked, which leads to Clicked, so a call here has the same effects as a press
  // by the user.
  if (FButton->isEnabled()) FButton->click();
}

// The form takes the result first, then the handler runs, as with the form framework's buttons.
void TButton::Clicked() {
  // The result applies only when the button's window is a QDialog; in any other window the button
  // just runs its handler.
  if (FModalResult != mrNone)
    if (auto* dialog = qobject_cast<QDialog*>(FButton->window())) dialog->done(FModalResult);
  // The copy keeps the handler alive even if done() or the handler changes FOnClick.
  TNotifyEvent handler = FOnClick;
  if (handler) CallGuarded(this, [&] { handler(this); });
}
