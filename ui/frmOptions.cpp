/*
 * Builds the settings dialog in code and reads it back. The constructor lays out a spin edit and
 * six check boxes from a TEditorOptions. Options gathers the controls' current state into a fresh
 * TEditorOptions. ShowOptionsDialog runs the form modally and copies that result into the caller's
 * options only when OK closed it.
 */
#include "frmOptions.h"

#include <memory>

#include "Forms.h"
#include "CodePage.h"

namespace {

// Each check box spans the dialog's 260-pixel width at the given top. The callers pass tab orders
// 1 to 6, after the spin edit's 0, so Tab walks the dialog from top to bottom.
TCheckBox* NewCheckBox(TComponent* owner, const std::string& caption, bool checked, int top, int tabOrder) {
  auto* box = new TCheckBox(owner);
  box->SetCaption(caption);
  box->SetBounds(0, top, 260, 22);
  box->SetChecked(checked);
  box->SetTabOrder(tabOrder);
  return box;
}

}  // namespace

TOptionsForm::TOptionsForm(TComponent* AOwner, const TEditorOptions& options) : TDialogForm(AOwner) {
  SetCaption("设置"_gbk);
  SetBorderStyle(bsDialog);
  SetBorderWidth(12);
  SetAutoSize(true);
  SetPosition(poMainFormCenter);
  SetFont({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")}, 12);
  Label1 = new TLabel(this);
  Label1->SetCaption("制表符宽度："_gbk);
  Label1->SetPosition(0, 4);
  seTabWidth = new TSpinEdit(this);
  seTabWidth->SetBounds(100, 0, 60, 24);
  // The range is the same 1 to 16 that LoadSettings clamps stored tab widths to.
  seTabWidth->SetRange(1, 16);
  seTabWidth->SetValue(options.TabWidth);
  seTabWidth->SetTabOrder(0);
  cbTabsToSpaces = NewCheckBox(this, "用空格缩进（不插入制表符）(&S)"_gbk, options.TabsToSpaces, 32, 1);
  cbActiveLine = NewCheckBox(this, "突出显示光标所在的行(&L)"_gbk, options.ActiveLine, 62, 2);
  cbBracketHighlight = NewCheckBox(this, "突出显示配对的括号(&B)"_gbk, options.BracketHighlight, 86, 3);
  cbAutoIndent = NewCheckBox(this, "自动缩进(&I)"_gbk, options.AutoIndent, 110, 4);
  cbCodeFolding = NewCheckBox(this, "代码折叠(&F)"_gbk, options.CodeFolding, 134, 5);
  cbAutoCompletion = NewCheckBox(this, "输入时自动列出可选的单词(&C)"_gbk, options.AutoCompletion, 158, 6);
  btnOK = new TButton(this);
  btnOK->SetCaption("确定"_gbk);
  btnOK->SetBounds(104, 194, 75, 25);
  btnOK->SetDefault(true);
  // Default and mrOk let Enter or a click close the form as confirmed. Cancel, or Escape through
  // SetCancel, returns mrCancel, and the caller's options stay as they were.
  btnOK->SetModalResult(mrOk);
  btnOK->SetTabOrder(7);
  btnCancel = new TButton(this);
  btnCancel->SetCaption("取消"_gbk);
  btnCancel->SetBounds(185, 194, 75, 25);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetTabOrder(8);
  for (TControl* control : std::initializer_list<TControl*>{Label1, seTabWidth, cbTabsToSpaces, cbActiveLine, cbBracketHighlight,
                                                           cbAutoIndent, cbCodeFolding, cbAutoCompletion, btnOK, btnCancel})
    InsertControl(control);
}

// Every field is read from a control, none from the options passed to the constructor.
TEditorOptions TOptionsForm::Options() const {
  TEditorOptions result;
  result.TabWidth = seTabWidth->Value();
  result.TabsToSpaces = cbTabsToSpaces->Checked();
  result.ActiveLine = cbActiveLine->Checked();
  result.BracketHighlight = cbBracketHighlight->Checked();
  result.AutoIndent = cbAutoIndent->Checked();
  result.CodeFolding = cbCodeFolding->Checked();
  result.AutoCompletion = cbAutoCompletion->Checked();
  return result;
}

bool ShowOptionsDialog(TEditorOptions& options) {
  // The unique_ptr destroys the form on either return. Options are overwritten only after an OK
  // close, which is why acViewOptionsExecute hands in a copy and applies it only on true.
  auto form = std::make_unique<TOptionsForm>(Application, options);
  if (form->ShowModal() != mrOk) return false;
  options = form->Options();
  return true;
}
