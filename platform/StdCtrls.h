#pragma once
// Standard controls of a dialog form: the common control base (bounds, enabled state, tab
// order), labels, one-line edit boxes, number boxes with arrows, check boxes and push buttons
// with their default, cancel and modal-result roles.
//
// A control's widget belongs to the control until a form takes it in (TDialogForm::
// InsertControl); destroying the control destroys the widget either way.

#include <QPointer>
#include <QWidget>
#include <string>
#include <string_view>

#include "Controls.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What closed a modal form: none while it is open, else the button's or the form's result.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

class TControl : public TComponent {
public:
  ~TControl() override;

  QWidget* Handle() const { return FWidget.data(); }
  // Position and size within the parent's client area, in pixels.
  void SetBounds(int left, int top, int width, int height);
  int Left() const { return FWidget->x(); }
  int Top() const { return FWidget->y(); }
  int Width() const { return FWidget->width(); }
  int Height() const { return FWidget->height(); }
  bool Enabled() const { return FWidget->isEnabled(); }
  void SetEnabled(bool Value) { FWidget->setEnabled(Value); }
  // The control's place in the Tab order of its form; -1 for a control that takes no focus.
  int TabOrder() const { return FTabOrder; }
  void SetTabOrder(int Value) { FTabOrder = Value; }
  void SetFocus() { FWidget->setFocus(Qt::OtherFocusReason); }
  bool Focused() const { return FWidget->hasFocus(); }

protected:
  TControl(TComponent* AOwner, QWidget* widget);

private:
  QPointer<QWidget> FWidget;
  int FTabOrder = -1;
};

// A caption that sizes itself to its text and takes no focus.
class TLabel : public TControl {
public:
  explicit TLabel(TComponent* AOwner);
  std::string Caption() const;
  void SetCaption(std::string_view Value);
  // Places the label with its top-left corner at Left, Top.
  void SetPosition(int left, int top);

private:
  QLabel* FLabel;
};

// A one-line edit box. OnChange follows every change of the text, typed or set.
class TEdit : public TControl {
public:
  explicit TEdit(TComponent* AOwner);
  std::string Text() const;
  void SetText(std::string_view Value);
  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  QLineEdit* Edit() const { return FEdit; }

private:
  QLineEdit* FEdit;
  TNotifyEvent FOnChange;
};

// A box for a whole number from MinValue to MaxValue, typed or stepped with its arrows.
class TSpinEdit : public TControl {
public:
  explicit TSpinEdit(TComponent* AOwner);
  int Value() const;
  void SetValue(int Value);
  void SetRange(int minValue, int maxValue);
  int MinValue() const;
  int MaxValue() const;
  QSpinBox* SpinBox() const { return FSpin; }

private:
  QSpinBox* FSpin;
};

// A check box with its caption ("&" marks the key that ticks it).
class TCheckBox : public TControl {
public:
  explicit TCheckBox(TComponent* AOwner);
  std::string Caption() const;
  void SetCaption(std::string_view Value);
  bool Checked() const;
  void SetChecked(bool Value);
  QCheckBox* CheckBox() const { return FBox; }

private:
  QCheckBox* FBox;
};

// A push button. Default: Enter presses it anywhere in its form. Cancel: Esc presses it. A
// button with a modal result closes its modal form with that result when pressed.
class TButton : public TControl {
public:
  explicit TButton(TComponent* AOwner);
  std::string Caption() const;
  void SetCaption(std::string_view Value);
  bool Default() const;
  void SetDefault(bool Value);
  bool Cancel() const { return FCancel; }
  void SetCancel(bool Value);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  void SetOnClick(TNotifyEvent handler) { FOnClick = std::move(handler); }
  // Presses the button as a click would; a disabled button does nothing.
  void Click();
  QPushButton* Button() const { return FButton; }

  // The name of the widget property that marks a cancel button for its form.
  static constexpr const char* CancelProperty = "ovrCancel";

private:
  void Clicked();

  QPushButton* FButton;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
  TNotifyEvent FOnClick;
};
