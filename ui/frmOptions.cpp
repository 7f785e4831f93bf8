#include "frmOptions.h"

#include <memory>

#include "Forms.h"
#include "CodePage.h"

namespace {

TCheckBox* NewCheckBox(TComponent* Owner, const std::string& Caption, bool Checked, int Top, int TabOrder) {
  auto* Box = new TCheckBox(Owner);
  Box->SetCaption(Caption);
  Box->SetBounds(0, Top, 260, 22);
  Box->SetChecked(Checked);
  Box->SetTabOrder(TabOrder);
  return Box;
}

}  // namespace

TOptionsForm::TOptionsForm(TComponent* AOwner, const TEditorOptions& Options) : TDialogForm(AOwner) {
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
  seTabWidth->SetRange(1, 16);
  seTabWidth->SetValue(Options.TabWidth);
  seTabWidth->SetTabOrder(0);
  cbTabsToSpaces = NewCheckBox(this, "用空格缩进（不插入制表符）(&S)"_gbk, Options.TabsToSpaces, 32, 1);
  cbActiveLine = NewCheckBox(this, "突出显示光标所在的行(&L)"_gbk, Options.ActiveLine, 62, 2);
  cbBracketHighlight = NewCheckBox(this, "突出显示配对的括号(&B)"_gbk, Options.BracketHighlight, 86, 3);
  cbAutoIndent = NewCheckBox(this, "自动缩进(&I)"_gbk, Options.AutoIndent, 110, 4);
  cbCodeFolding = NewCheckBox(this, "代码折叠(&F)"_gbk, Options.CodeFolding, 134, 5);
  cbAutoCompletion = NewCheckBox(this, "输入时自动列出可选的单词(&C)"_gbk, Options.AutoCompletion, 158, 6);
  btnOK = new TButton(this);
  btnOK->SetCaption("确定"_gbk);
  btnOK->SetBounds(104, 194, 75, 25);
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnOK->SetTabOrder(7);
  btnCancel = new TButton(this);
  btnCancel->SetCaption("取消"_gbk);
  btnCancel->SetBounds(185, 194, 75, 25);
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetTabOrder(8);
  for (TControl* Control : std::initializer_list<TControl*>{Label1, seTabWidth, cbTabsToSpaces, cbActiveLine, cbBracketHighlight,
                                                           cbAutoIndent, cbCodeFolding, cbAutoCompletion, btnOK, btnCancel})
    InsertControl(Control);
}

TEditorOptions TOptionsForm::Options() const {
  TEditorOptions Result;
  Result.TabWidth = seTabWidth->Value();
  Result.TabsToSpaces = cbTabsToSpaces->Checked();
  Result.ActiveLine = cbActiveLine->Checked();
  Result.BracketHighlight = cbBracketHighlight->Checked();
  Result.AutoIndent = cbAutoIndent->Checked();
  Result.CodeFolding = cbCodeFolding->Checked();
  Result.AutoCompletion = cbAutoCompletion->Checked();
  return Result;
}

bool ShowOptionsDialog(TEditorOptions& Options) {
  auto Form = std::make_unique<TOptionsForm>(Application, Options);
  if (Form->ShowModal() != mrOk) return false;
  Options = Form->Options();
  return true;
}
