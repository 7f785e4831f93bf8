#include "frmGotoLine.h"

#include <algorithm>
#include <memory>

#include "Forms.h"
#include "SysUtils.h"
#include "CodePage.h"

TGotoLineForm::TGotoLineForm(TComponent* AOwner, int lineCount, int Line) : TDialogForm(AOwner) {
  lineCount = std::max(lineCount, 1);
  SetCaption("转到行"_gbk);
  SetBorderStyle(bsDialog);
  SetBorderWidth(12);
  SetAutoSize(true);
  SetPosition(poMainFormCenter);
  SetFont({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")}, 12);
  Label1 = new TLabel(this);
  Label1->SetCaption(Format("行号（1 - %d）："_gbk, {lineCount}));
  Label1->SetPosition(0, 4);
  seLine = new TSpinEdit(this);
  seLine->SetBounds(0, 24, 200, 24);
  seLine->SetRange(1, lineCount);
  seLine->SetValue(std::clamp(Line, 1, lineCount));
  seLine->SetTabOrder(0);
  btnOK = new TButton(this);
  btnOK->SetCaption("确定"_gbk);
  btnOK->SetBounds(44, 60, 75, 25);
  btnOK->SetDefault(true);
  // Pressing OK or Cancel ends ShowModal with that button's modal result.
  btnOK->SetModalResult(mrOk);
  btnOK->SetTabOrder(1);
  btnCancel = new TButton(this);
  btnCancel->SetCaption("取消"_gbk);
  btnCancel->SetBounds(125, 60, 75, 25);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetTabOrder(2);
  for (TControl* control : std::initializer_list<TControl*>{Label1, seLine, btnOK, btnCancel}) InsertControl(control);
  seLine->SetFocus();
}

bool ShowGotoLineDialog(int lineCount, int& Line) {
  // The unique_ptr destroys the form on either return, so the chosen line is read before leaving.
  auto form = std::make_unique<TGotoLineForm>(Application, lineCount, Line);
  if (form->ShowModal() != mrOk) return false;
  Line = form->Line();
  return true;
}
