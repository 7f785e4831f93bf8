#pragma once
// A dialog form: a top-level window of fixed size whose controls stand at given positions in
// its client area, shown modally, closed with a modal result by a button, Enter (the default
// button), Esc (the cancel button) or the window's close box.
//
// Tests answer modal forms through SetShowModalHook instead of a person.

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "StdCtrls.h"

enum TFormBorderStyle : uint8_t { bsSizeable, bsDialog };
enum TPosition : uint8_t { poDesigned, poMainFormCenter };

class TDialogForm : public TComponent {
public:
  explicit TDialogForm(TComponent* AOwner);
  ~TDialogForm() override;

  std::string Caption() const;
  void SetCaption(std::string_view Value);
  void SetFont(const QStringList& families, int pixelHeight);
  // bsDialog: the window cannot be resized.
  void SetBorderStyle(TFormBorderStyle Value) { FBorderStyle = Value; }
  // The margin in pixels around the controls, inside the window's frame.
  void SetBorderWidth(int Value);
  int BorderWidth() const { return FBorderWidth; }
  // The client area takes the size of its controls (plus the border width on every side).
  void SetAutoSize(bool Value) { FAutoSize = Value; }
  // poMainFormCenter: centred over the program's active window when shown.
  void SetPosition(TPosition Value) { FPosition = Value; }
  // Takes the control's widget into the client area; its bounds count from the area's corner.
  void InsertControl(TControl* control);

  // Shows the form and waits until it closes; answers how it was closed. Without a display and
  // without a hook the form counts as cancelled at once.
  TModalResult ShowModal();
  // Setting a result other than mrNone closes the form while it is shown modally.
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value);
  bool Showing() const { return FDialog->isVisible(); }

  QDialog* Handle() const { return FDialog.data(); }
  // The client area's size as it is laid out when shown.
  QSize ClientSize() const;

  // Runs in place of the person while the form is shown: it may work the controls and close the
  // form (a button, a key, SetModalResult). A form the hook leaves open is closed with mrCancel.
  // An empty hook restores modal showing.
  using TShowModalHook = std::function<void(TDialogForm& form)>;
  static void SetShowModalHook(TShowModalHook hook);

private:
  class TDialogWindow;
  void Prepare();
  void ApplyTabOrder();
  void CenterOverActiveWindow();
  void Closed(int result);
  bool PressCancel();

  QPointer<QDialog> FDialog;
  QWidget* FClient;
  std::vector<TControl*> FControls;
  TFormBorderStyle FBorderStyle = bsSizeable;
  TPosition FPosition = poDesigned;
  TModalResult FModalResult = mrNone;
  int FBorderWidth = 0;
  bool FAutoSize = false;
  bool FShownBefore = false;
};
