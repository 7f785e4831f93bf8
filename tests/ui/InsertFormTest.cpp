// The insert-code dialog and copy as HTML against the stand-in kernel library, which answers the
// scripts with texts the tests choose: the list as the dialog builds it from a ZML answer, the
// signature split, the comparison, kernel failures, broken answers; the scripts that copy as
// HTML sends, the numbered lines it puts on the clipboard, and its refusals and failures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <cstring>
#include <memory>

#include "SysUtils.h"
#include "TestKernel.h"
#include "InsertTestSupport.h"
#include "UiTestSupport.h"
#include "WinApiUi.h"
#include "ZoMsgBox.h"
#include "frmInsert.h"
#include "frmMain.h"
#include "ovru.h"
#include "CodePage.h"

namespace {

constexpr const char* ListScript = "return sys::builtins().content();";

// Classes and members out of order, a class without members, descriptions on some members.
const std::string Builtins =
    "builtins\n"
    "  c=String\n"
    "    m=int length()\n"
    "      .description=长度\n"_gbk
    "    m=string upper()\n"
    "      .description=大写\n"_gbk
    "    m=  bool   empty()\n"
    "  c=Math\n"
    "    m=float sqrt(float x)\n"
    "      .description=平方根\n"_gbk
    "    m=PI\n"
    "  c=Empty\n"
    "  c=list\n"
    "    m=int count()\n";

using TRow = std::vector<std::string>;

class InsertFormTest : public TInsertTest {
protected:
  void SetUp() override {
    TInsertTest::SetUp();
    TestKernelReset();
  }

  // Every script run gets Answer as its result; Scripts() lists the scripts in order.
  void Answer(std::string Text) {
    FAnswer = std::move(Text);
    TestKernelSetHandler([this](KernelBlock& Block) {
      if (Block.Command == kcExecuteScript) TestKernelLastRecord()->ResultText = FAnswer.c_str();
    });
  }
  // Scripts fail in the kernel with Message.
  void FailScripts(const char* Message) {
    TestKernelSetHandler([Message](KernelBlock& Block) {
      if (Block.Command != kcExecuteScript) return;
      Block.ErrorFlag = 1;
      std::strcpy(Block.ErrorMessage, Message);
    });
  }
  std::vector<std::string> Scripts() const {
    std::vector<std::string> List;
    for (const TTestKernelCall& Call : TestKernelCalls())
      if (Call.Block.Command == kcExecuteScript) List.push_back(Call.Text.substr(0, Call.Text.size() - 1));
    return List;
  }
  int Count(uint32_t Command) const {
    int N = 0;
    for (const TTestKernelCall& Call : TestKernelCalls()) N += Call.Block.Command == Command;
    return N;
  }
  std::vector<TRow> Rows() {
    std::vector<TRow> Result;
    TListItems& Items = Dialog().lvAppx->Items();
    for (int I = 0; I < Items.Count(); ++I)
      Result.push_back({Items[I]->Caption(), Items[I]->SubItem(0), Items[I]->SubItem(1), Items[I]->SubItem(2)});
    return Result;
  }
  // The dialog picks row Row and is confirmed with Enter in the list.
  static void PickRowWithEnter(int Row) {
    TDialogForm::SetShowModalHook([Row](TDialogForm&) {
      InsertForm->lvAppx->Items()[Row]->SetSelected(true);
      QTest::keyClick(InsertForm->lvAppx->Handle(), Qt::Key_Return);
    });
  }

private:
  std::string FAnswer;
};

// ---- the list ----

TEST_F(InsertFormTest, LoadsTheKernelsListSortedByClassThenMember) {
  Answer(Builtins);
  Dialog();
  EXPECT_EQ(Scripts(), std::vector<std::string>{ListScript});
  EXPECT_EQ(Count(kcRegisterEngine), 1);
  EXPECT_EQ(Count(kcReleaseEngine), 1);
  EXPECT_EQ(Rows(), (std::vector<TRow>{{"list", "int", "count()", ""},
                                       {"Math", "", "PI", ""},
                                       {"Math", "float", "sqrt(float x)", "平方根"_gbk},
                                       {"String", "bool", "empty()", ""},
                                       {"String", "int", "length()", "长度"_gbk},
                                       {"String", "string", "upper()", "大写"_gbk}}));
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  [6]"_gbk);
  EXPECT_EQ(Dialog().lvAppx->Tag(), 0);
  for (int Column = 0; Column < 4; ++Column) EXPECT_EQ(Dialog().lvAppx->Columns()[Column]->Tag(), 0) << Column;
  EXPECT_EQ(Dialog().lvAppx->Selected(), nullptr);
  EXPECT_EQ(BusyCount(), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(InsertFormTest, AnEmptyOrBrokenAnswerKeepsTheRowsReadBeforeTheBreak) {
  struct Row {
    const char* Answer;
    int Rows;
  };
  for (const Row R : {Row{"", 0}, Row{"root\n  c=A\n    m=x\n   m=y\n    m=z\n", 1}, Row{"\tnot a root\n  c=A\n    m=x\n", 0}}) {
    SCOPED_TRACE(R.Answer);
    delete InsertForm;
    Answer(R.Answer);
    EXPECT_EQ(Dialog().lvAppx->Items().Count(), R.Rows);
    EXPECT_EQ(Dialog().Caption(), Format("插入代码  -  [%d]"_gbk, {R.Rows}));
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(InsertFormTest, AKernelFailureLeavesAnEmptyListAndIsNotRepeated) {
  FailScripts("kernel is tired");
  std::string Text = "unchanged";
  TDialogForm::SetShowModalHook([](TDialogForm&) {});
  EXPECT_FALSE(ShowInsertDialog(Text));
  EXPECT_FALSE(ShowInsertDialog(Text));
  EXPECT_EQ(Text, "unchanged");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "kernel is tired");
  EXPECT_EQ(Boxes()[0].Flags, MB_OK | MB_ICONSTOP);
  EXPECT_EQ(Scripts().size(), 1u);
  EXPECT_EQ(Count(kcReleaseEngine), 1);
  EXPECT_EQ(InsertForm->Caption(), "插入代码"_gbk);
  EXPECT_EQ(InsertForm->lvAppx->Items().Count(), 0);
}

TEST_F(InsertFormTest, SplitSignatureTakesTheReturnValueBeforeTheFirstBlank) {
  struct Row {
    std::string Signature;
    std::string Return;
    std::string Member;
  };
  const Row Table[] = {
      {"int length()", "int", "length()"},
      {"  string   sub(int a, int b) \r\n", "string", "sub(int a, int b)"},
      {"\tcount", "", "count"},
      {"\x01PI\x1F", "", "PI"},
      {"", "", ""},
      {"列表 取(int i)"_gbk, "列表"_gbk, "取(int i)"_gbk},
  };
  Answer("");
  TListView* List = Dialog().lvAppx;
  for (const Row& R : Table) {
    SCOPED_TRACE(R.Signature);
    TListItem* Item = List->Items().Add();
    Dialog().SplitSignature(Item, R.Signature);
    ASSERT_EQ(Item->SubItems().Count(), 2);
    EXPECT_EQ(Item->SubItem(0), R.Return);
    EXPECT_EQ(Item->SubItem(1), R.Member);
  }
}

TEST_F(InsertFormTest, CompareFoldsAsciiLettersOnlyAndPutsTheShorterFirst) {
  struct Row {
    std::string A;
    std::string B;
    int Sign;
  };
  const Row Table[] = {
      {"abc", "ABD", -1}, {"ABC", "abc", 0},  {"ab", "abc", -1}, {"_x", "Zed", 1},  {"_x", "zed", 1},
      {"中"_gbk, "zz", 1},     {"中"_gbk, "丁"_gbk, 1},     {"", "a", -1},      {"[", "a", 1},    {"a", "`", -1},
  };
  Answer("");
  TInsertForm& D = Dialog();
  TListItem* A = D.lvAppx->Items().Add();
  TListItem* B = D.lvAppx->Items().Add();
  for (int Column : {0, 2}) {
    for (int Descending : {0, 1}) {
      D.lvAppx->SetTag(Column);
      D.lvAppx->Columns()[Column]->SetTag(Descending);
      for (const Row& R : Table) {
        SCOPED_TRACE(std::string(R.A) + " / " + R.B + " column " + std::to_string(Column) + (Descending ? " descending" : ""));
        A->SetCaption(Column == 0 ? R.A : "");
        B->SetCaption(Column == 0 ? R.B : "");
        A->SubItems().Clear();
        B->SubItems().Clear();
        for (auto [Item, Text] : {std::pair{A, R.A}, std::pair{B, R.B}}) {
          Item->SubItems().Add("");
          Item->SubItems().Add(Column == 2 ? Text : "");
        }
        int Compare = 99;
        D.lvAppxCompare(D.lvAppx, A, B, 0, Compare);
        int Sign = (Compare > 0) - (Compare < 0);
        EXPECT_EQ(Sign, Descending ? -R.Sign : R.Sign);
      }
    }
  }
}

// ---- the dialog's controls ----

TEST_F(InsertFormTest, ControlsStandWhereTheDialogPutsThem) {
  Answer(Builtins);
  TInsertForm& D = Dialog();
  struct Row {
    TControl* Control;
    QRect Bounds;
    int TabOrder;
  };
  const Row Table[] = {
      {D.lvAppx, QRect(0, 0, 562, 295), 0},   {D.eFind, QRect(64, 304, 160, 20), 1},
      {D.btnNext, QRect(232, 304, 75, 25), 2}, {D.btnOK, QRect(403, 304, 75, 25), 3},
      {D.btnCancel, QRect(487, 304, 75, 25), 4},
  };
  for (const Row& R : Table) {
    SCOPED_TRACE(R.TabOrder);
    EXPECT_EQ(R.Control->Handle()->geometry(), R.Bounds);
    EXPECT_EQ(R.Control->TabOrder(), R.TabOrder);
  }
  EXPECT_EQ(D.Label1->Caption(), "查找内容"_gbk);
  EXPECT_EQ(QPoint(D.Label1->Left(), D.Label1->Top()), QPoint(0, 308));
  EXPECT_EQ(D.btnNext->Caption(), "查找下一个"_gbk);
  EXPECT_EQ(D.btnOK->Caption(), "确定"_gbk);
  EXPECT_EQ(D.btnCancel->Caption(), "取消"_gbk);
  EXPECT_FALSE(D.btnNext->Enabled());
  EXPECT_FALSE(D.btnOK->Enabled());
  EXPECT_TRUE(D.btnOK->Default());
  EXPECT_TRUE(D.btnCancel->Cancel());
  EXPECT_EQ(D.btnOK->ModalResult(), mrOk);
  EXPECT_EQ(D.btnCancel->ModalResult(), mrCancel);
  std::vector<std::string> Headers;
  std::vector<int> Widths;
  for (int I = 0; I < D.lvAppx->Columns().Count(); ++I) {
    Headers.push_back(D.lvAppx->Columns()[I]->Caption());
    Widths.push_back(D.lvAppx->Columns()[I]->Width());
  }
  EXPECT_EQ(Headers, (std::vector<std::string>{"类"_gbk, "返回值"_gbk, "方法和属性"_gbk, "说明"_gbk}));
  EXPECT_EQ(Widths, (std::vector<int>{68, 68, 200, 200}));
  EXPECT_EQ(D.Handle()->font().pixelSize(), 12);
  EXPECT_EQ(D.Handle()->font().families().front(), QStringLiteral("宋体"));
  TDialogForm::SetShowModalHook([](TDialogForm& Shown) {
    EXPECT_EQ(Shown.ClientSize(), QSize(562, 329));
    EXPECT_EQ(Shown.Handle()->size(), QSize(586, 353));
    EXPECT_EQ(Shown.Handle()->minimumSize(), Shown.Handle()->maximumSize());
    EXPECT_EQ(Shown.Handle()->focusWidget(), InsertForm->lvAppx->Handle());
  });
  std::string Text;
  EXPECT_FALSE(ShowInsertDialog(Text));
}

// Confirming by button, Enter or double-click gives the member text; Esc and Cancel give nothing.
TEST_F(InsertFormTest, ConfirmsTheSelectedRowOnlyByOkEnterOrDoubleClick) {
  enum TWay : uint8_t { wyOkButton, wyEnter, wyDoubleClick, wyEsc, wyEscInList, wyCancelButton, wyDoubleClickUnselected };
  struct Row {
    const char* Name;
    TWay Way;
    bool Confirmed;
  };
  const Row Table[] = {{"OK button", wyOkButton, true},        {"Enter in the search box", wyEnter, true},
                       {"double-click", wyDoubleClick, true},  {"Esc", wyEsc, false}, {"Esc in the list", wyEscInList, false},
                       {"Cancel button", wyCancelButton, false}, {"double-click without a row", wyDoubleClickUnselected, false}};
  Answer(Builtins);
  for (const Row& R : Table) {
    SCOPED_TRACE(R.Name);
    TDialogForm::SetShowModalHook([&](TDialogForm&) {
      TInsertForm& D = *InsertForm;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(D.Handle()));
      D.lvAppx->Items()[1]->SetSelected(R.Way != wyDoubleClickUnselected && R.Way != wyDoubleClick);
      switch (R.Way) {
        case wyOkButton: QTest::mouseClick(D.btnOK->Handle(), Qt::LeftButton); break;
        case wyEnter: QTest::keyClick(D.eFind->Handle(), Qt::Key_Return); break;
        case wyEsc: QTest::keyClick(D.eFind->Handle(), Qt::Key_Escape); break;
        case wyEscInList: QTest::keyClick(D.lvAppx->Handle(), Qt::Key_Escape); break;
        case wyCancelButton: QTest::mouseClick(D.btnCancel->Handle(), Qt::LeftButton); break;
        case wyDoubleClick: {
          QWidget* Rows = D.lvAppx->View()->viewport();
          QPoint Point = D.lvAppx->View()->visualRect(D.lvAppx->View()->model()->index(1, 2)).center();
          QTest::mouseClick(Rows, Qt::LeftButton, {}, Point);
          QTest::mouseDClick(Rows, Qt::LeftButton, {}, Point);
          break;
        }
        case wyDoubleClickUnselected: D.lvAppxDblClick(D.lvAppx); break;
      }
    });
    std::string Text = "unchanged";
    EXPECT_EQ(ShowInsertDialog(Text), R.Confirmed);
    EXPECT_EQ(Text, R.Confirmed ? "PI" : "unchanged");
  }
  EXPECT_EQ(Scripts().size(), 1u);
}

// ---- the main window's commands ----

TEST_F(InsertFormTest, InsertReplacesTheSelectionOrGoesInAtTheCaret) {
  Answer(Builtins);
  StartMain();
  Form->smOvrel->SetText("a = x;\r\n");
  Form->smOvrel->SetCaretXY(5, 1);
  PickRowWithEnter(4);
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "a = length()x;\r\n");
  Form->smOvrel->SelectAll();
  PickRowWithEnter(1);
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "PI\r\n");
  TDialogForm::SetShowModalHook([](TDialogForm& Shown) { Shown.SetModalResult(mrCancel); });
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "PI\r\n");
  EXPECT_EQ(Scripts().size(), 1u);
}

TEST_F(InsertFormTest, CopyAsHtmlSendsTheSelectionUnchangedWithTheDocumentsMode) {
  struct Row {
    const char* FileName;
    std::string Selection;
    int Mode;
  };
  const Row Table[] = {
      {"", "int a = 1;", 0},
      {"", "", 0},
      {"", "\"quoted\"", 0},
      {"", "\"\"\"\"\"\"\"x\\n%d%s\"\"\"\"\"\"\"", 0},
      {"a.ov", "x", 0},
      {"a.ovp", "x", 1},
      {"a.html", "<b>中</b>\r\n"_gbk, 1},
  };
  const std::string Quotes(8, '"');
  for (const Row& R : Table) {
    SCOPED_TRACE(R.Selection);
    Form.reset();
    TestKernelReset();
    Answer("<span>x</span>");
    if (*R.FileName) WriteFile(Path(R.FileName), "");
    StartMain(*R.FileName ? Path(R.FileName) : "");
    EXPECT_EQ(CopyAsHtml(R.Selection), "000001:&nbsp;&nbsp;&nbsp;&nbsp;<span>x</span>\r\n");
    std::string Script = "return scriptToHTML(" + Quotes + R.Selection + Quotes + ", " + std::to_string(R.Mode) + ")";
    EXPECT_EQ(Scripts(), std::vector<std::string>{Script});
    EXPECT_EQ(TestKernelCalls().back().Block.Command, kcReleaseEngine);
  }
}

TEST_F(InsertFormTest, CopyAsHtmlNumbersEveryLineOfTheAnswer) {
  struct Row {
    std::string Answer;
    std::string Clipboard;
  };
  const std::string N = ":&nbsp;&nbsp;&nbsp;&nbsp;";
  const Row Table[] = {
      {"one", "000001" + N + "one\r\n"},
      {"a\rb\nc\r\nd", "000001" + N + "a\r\n000002" + N + "b\r\n000003" + N + "c\r\n000004" + N + "d\r\n"},
      {"a\r\n", "000001" + N + "a\r\n"},
      {"a\n\n", "000001" + N + "a\r\n000002" + N + "\r\n"},
      {"\r\n", "000001" + N + "\r\n"},
      {"\n\ra", "000001" + N + "\r\n000002" + N + "\r\n000003" + N + "a\r\n"},
      {std::string("a\nb\0c\n", 6), "000001" + N + "a\r\n000002" + N + "b\r\n"},
      {"", ""},
  };
  StartMain();
  for (const Row& R : Table) {
    SCOPED_TRACE(R.Answer);
    Answer(R.Answer);
    SetClipboardText("old");
    EXPECT_EQ(CopyAsHtml("x"), R.Clipboard);
  }
}

TEST_F(InsertFormTest, LineNumbersGrowToSevenDigitsFromTheMillionthLine) {
  std::string Answer;
  for (int I = 0; I < 1000001; ++I) Answer += "x\n";
  this->Answer(Answer);
  StartMain();
  Form->acEditCopyHtml->Execute();
  std::string Text = ClipboardText();
  const std::string Line = ":&nbsp;&nbsp;&nbsp;&nbsp;x\r\n";
  EXPECT_EQ(Text.substr(0, 6 + Line.size()), "000001" + Line);
  size_t Last6 = (6 + Line.size()) * 999999;
  EXPECT_EQ(Text.substr(Last6 - 6 - Line.size(), 6 + Line.size()), "999999" + Line);
  EXPECT_EQ(Text.substr(Last6, 7 + Line.size()), "1000000" + Line);
  EXPECT_EQ(Text.substr(Last6 + 7 + Line.size()), "1000001" + Line);
}

TEST_F(InsertFormTest, CopyAsHtmlOffersTheLinesAsHtmlBesideThePlainSource) {
  Answer("<span style=\"color:#0000FF\">int</span> 中"_gbk);
  StartMain();
  CopyAsHtml("int 中"_gbk);
  const QMimeData* Data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(Data->hasHtml());
  QString Html = Data->html();
  EXPECT_TRUE(Html.contains(QStringLiteral("<pre")));
  EXPECT_TRUE(Html.contains(QStringLiteral("monospace")));
  EXPECT_TRUE(Html.contains(QStringLiteral("000001:&nbsp;&nbsp;&nbsp;&nbsp;<span style=\"color:#0000FF\">int</span> 中")));
  EXPECT_EQ(ClipboardText(), "000001:&nbsp;&nbsp;&nbsp;&nbsp;<span style=\"color:#0000FF\">int</span> 中\r\n"_gbk);
}

TEST_F(InsertFormTest, CopyAsHtmlLeavesTheClipboardWhenItCannotConvert) {
  struct Row {
    const char* Name;
    std::string Selection;
    bool KernelFails;
    int Engines;
  };
  const Row Table[] = {
      {"eight quotes", "a \"\"\"\"\"\"\"\" b", false, 0},
      {"nine quotes", "\"\"\"\"\"\"\"\"\"", false, 0},
      {"kernel failure", "a", true, 1},
  };
  StartMain();
  for (const Row& R : Table) {
    SCOPED_TRACE(R.Name);
    size_t From = TestKernelCalls().size();
    if (R.KernelFails)
      FailScripts("kernel is tired");
    else
      Answer("never");
    SetClipboardText("old");
    EXPECT_EQ(CopyAsHtml(R.Selection), "old");
    int Registered = 0, Released = 0;
    for (size_t I = From; I < TestKernelCalls().size(); ++I) {
      Registered += TestKernelCalls()[I].Block.Command == kcRegisterEngine;
      Released += TestKernelCalls()[I].Block.Command == kcReleaseEngine;
    }
    EXPECT_EQ(Registered, R.Engines);
    EXPECT_EQ(Released, R.Engines);
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "kernel is tired");
}

}  // namespace
