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

// The one script the dialog must send to fill its list; Scripts() is compared against it.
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

// Drives the insert dialog against the test kernel, whose handler decides what each executed
// script returns or whether it fails.
class InsertFormTest : public TInsertTest {
protected:
  // The kernel is reset after the base setup, so each test starts with the test kernel's reset
  // state rather than the handler or call log of the test before it.
  void SetUp() override {
    TInsertTest::SetUp();
    TestKernelReset();
  }

  // Every script run gets Answer as its result; Scripts() lists the scripts in order.
  void Answer(std::string Text) {
    // The text is kept in a member so the c_str pointer handed to the kernel record stays valid
    // after Answer returns; a local string would leave it dangling.
    FAnswer = std::move(Text);
    TestKernelSetHandler([this](KernelBlock& Block) {
      // Only script execution gets the answer; engine registration and release pass through
      // untouched.
      if (Block.Command == kcExecuteScript) TestKernelLastRecord()->ResultText = FAnswer.c_str();
    });
  }
  // Scripts fail in the kernel with Message.
  void FailScripts(const char* Message) {
    // Message is copied with strcpy into the block's ErrorMessage, so it must fit that buffer;
    // ErrorFlag marks the script as failed.
    TestKernelSetHandler([Message](KernelBlock& Block) {
      if (Block.Command != kcExecuteScript) return;
      Block.ErrorFlag = 1;
      std::strcpy(Block.ErrorMessage, Message);
    });
  }
  std::vector<std::string> Scripts() const {
    std::vector<std::string> list;
    for (const TTestKernelCall& call : TestKernelCalls())
      if (call.Block.Command == kcExecuteScript) list.push_back(call.Text.substr(0, call.Text.size() - 1));
    return list;
  }
  // Each recorded call with the command adds 1, the bool comparison counting as 0 or 1.
  int Count(uint32_t Command) const {
    int n = 0;
    for (const TTestKernelCall& call : TestKernelCalls()) n += call.Block.Command == Command;
    return n;
  }
  // Each row as class caption, return value, member and description, the column order the header
  // test checks.
  std::vector<TRow> Rows() {
    std::vector<TRow> result;
    TListItems& items = Dialog().lvAppx->Items();
    for (int i = 0; i < items.Count(); ++i)
      result.push_back({items[i]->Caption(), items[i]->SubItem(0), items[i]->SubItem(1), items[i]->SubItem(2)});
    return result;
  }
  // The dialog picks row Row and is confirmed with Enter in the list.
  static void PickRowWithEnter(int row) {
    // The hook runs once the dialog is shown modally. Row is an index into the sorted list; with
    // Builtins, row 4 is String / int / length() and row 1 is Math / PI.
    TDialogForm::SetShowModalHook([row](TDialogForm&) {
      InsertForm->lvAppx->Items()[row]->SetSelected(true);
      QTest::keyClick(InsertForm->lvAppx->Handle(), Qt::Key_Return);
    });
  }

private:
  std::string FAnswer;
};

// ---- the list ----

TEST_F(InsertFormTest, LoadsTheKernelsListSortedByClassThenMember) {
  // Builtins has six members; the class Empty has none and so gives no row. Loading the list sends
  // one script inside one engine, registered and released once.
  Answer(Builtins);
  Dialog();
  EXPECT_EQ(Scripts(), std::vector<std::string>{ListScript});
  EXPECT_EQ(Count(kcRegisterEngine), 1);
  EXPECT_EQ(Count(kcReleaseEngine), 1);
  // Classes sort as list, Math, String because ASCII case is folded (l before m before s), and PI
  // precedes sqrt for the same reason. "  bool   empty()" still splits into bool and empty().
  EXPECT_EQ(Rows(), (std::vector<TRow>{{"list", "int", "count()", ""},
                                       {"Math", "", "PI", ""},
                                       {"Math", "float", "sqrt(float x)", "平方根"_gbk},
                                       {"String", "bool", "empty()", ""},
                                       {"String", "int", "length()", "长度"_gbk},
                                       {"String", "string", "upper()", "大写"_gbk}}));
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  [6]"_gbk);
  // Tag 0 on the list and on every column means the first column sorts ascending; nothing starts
  // selected.
  EXPECT_EQ(Dialog().lvAppx->Tag(), 0);
  for (int column = 0; column < 4; ++column) EXPECT_EQ(Dialog().lvAppx->Columns()[column]->Tag(), 0) << column;
  EXPECT_EQ(Dialog().lvAppx->Selected(), nullptr);
  // Loading leaves BusyCount at 0 and opens no message box.
  EXPECT_EQ(BusyCount(), 0);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(InsertFormTest, AnEmptyOrBrokenAnswerKeepsTheRowsReadBeforeTheBreak) {
  struct Row {
    const char* Answer;
    int Rows;
  };
  // The empty answer gives no rows. In the second answer the line "   m=y" has an indent of three,
  // which ends the reading, so only x stays and y and z are dropped. An answer whose first line
  // starts with a tab is not taken as a root, so it gives no rows.
  for (const Row r : {Row{"", 0}, Row{"root\n  c=A\n    m=x\n   m=y\n    m=z\n", 1}, Row{"\tnot a root\n  c=A\n    m=x\n", 0}}) {
    SCOPED_TRACE(r.Answer);
    // The dialog is otherwise kept between uses, so it is deleted for Dialog() to build a new one
    // from this row's answer.
    delete InsertForm;
    Answer(r.Answer);
    EXPECT_EQ(Dialog().lvAppx->Items().Count(), r.Rows);
    EXPECT_EQ(Dialog().Caption(), Format("插入代码  -  [%d]"_gbk, {r.Rows}));
  }
  EXPECT_TRUE(Boxes().empty());
}

// After a kernel failure one stop box shows the kernel's message. The second showing sends no
// further script, the engine is released once, and the caption carries no count.
TEST_F(InsertFormTest, AKernelFailureLeavesAnEmptyListAndIsNotRepeated) {
  FailScripts("kernel is tired");
  std::string text = "unchanged";
  // The hook confirms nothing, so both showings return false and text keeps its value.
  TDialogForm::SetShowModalHook([](TDialogForm&) {});
  EXPECT_FALSE(ShowInsertDialog(text));
  EXPECT_FALSE(ShowInsertDialog(text));
  EXPECT_EQ(text, "unchanged");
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
  // Blanks, tabs and line breaks at either end are trimmed, bytes below 0x20 included. The return
  // value is the text before the first blank left after trimming; with no blank it is empty and
  // the whole text is the member, as with "\tcount" giving "" and "count".
  const Row table[] = {
      {"int length()", "int", "length()"},
      {"  string   sub(int a, int b) \r\n", "string", "sub(int a, int b)"},
      {"\tcount", "", "count"},
      {"\x01PI\x1F", "", "PI"},
      {"", "", ""},
      {"列表 取(int i)"_gbk, "列表"_gbk, "取(int i)"_gbk},
  };
  // An empty answer gives an empty list, so the items added below are the only ones.
  Answer("");
  TListView* list = Dialog().lvAppx;
  for (const Row& r : table) {
    SCOPED_TRACE(r.Signature);
    TListItem* item = list->Items().Add();
    Dialog().SplitSignature(item, r.Signature);
    // SplitSignature adds exactly two subitems to a fresh item, even for an empty signature.
    ASSERT_EQ(item->SubItems().Count(), 2);
    EXPECT_EQ(item->SubItem(0), r.Return);
    EXPECT_EQ(item->SubItem(1), r.Member);
  }
}

TEST_F(InsertFormTest, CompareFoldsAsciiLettersOnlyAndPutsTheShorterFirst) {
  struct Row {
    std::string A;
    std::string B;
    int Sign;
  };
  // The ASCII case folding works toward upper case: "_x" sorts after "Zed" because '_' (0x5F)
  // follows 'Z' (0x5A), "[" (0x5B) after "a" folded to 'A' (0x41), and "a" before "`" (0x60).
  // Non-ASCII bytes sort after ASCII and compare byte by byte, and a prefix sorts first.
  const Row table[] = {
      {"abc", "ABD", -1}, {"ABC", "abc", 0},  {"ab", "abc", -1}, {"_x", "Zed", 1},  {"_x", "zed", 1},
      {"中"_gbk, "zz", 1},     {"中"_gbk, "丁"_gbk, 1},     {"", "a", -1},      {"[", "a", 1},    {"a", "`", -1},
  };
  Answer("");
  TInsertForm& d = Dialog();
  TListItem* a = d.lvAppx->Items().Add();
  TListItem* b = d.lvAppx->Items().Add();
  // The list's Tag picks the column to compare, and that column's Tag of 1 means descending, which
  // must flip every sign.
  for (int column : {0, 2}) {
    for (int descending : {0, 1}) {
      d.lvAppx->SetTag(column);
      d.lvAppx->Columns()[column]->SetTag(descending);
      for (const Row& r : table) {
        SCOPED_TRACE(std::string(r.A) + " / " + r.B + " column " + std::to_string(column) + (descending ? " descending" : ""));
        a->SetCaption(column == 0 ? r.A : "");
        b->SetCaption(column == 0 ? r.B : "");
        a->SubItems().Clear();
        b->SubItems().Clear();
        // Column 2 is SubItems index 1, because column 0 is the caption and not a subitem.
        for (auto [item, text] : {std::pair{a, r.A}, std::pair{b, r.B}}) {
          item->SubItems().Add("");
          item->SubItems().Add(column == 2 ? text : "");
        }
        // 99 is a preset, so a comparison that never writes its result fails the check.
        int compare = 99;
        d.lvAppxCompare(d.lvAppx, a, b, 0, compare);
        // Reduces any magnitude to -1, 0 or 1, so only the order is compared.
        int sign = (compare > 0) - (compare < 0);
        EXPECT_EQ(sign, descending ? -r.Sign : r.Sign);
      }
    }
  }
}

// ---- the dialog's controls ----

TEST_F(InsertFormTest, ControlsStandWhereTheDialogPutsThem) {
  Answer(Builtins);
  TInsertForm& d = Dialog();
  struct Row {
    TControl* Control;
    QRect Bounds;
    int TabOrder;
  };
  // Bounds are in the dialog's client pixels, and the tab order runs 0 to 4 from the list to
  // Cancel.
  const Row table[] = {
      {d.lvAppx, QRect(0, 0, 562, 295), 0},   {d.eFind, QRect(64, 304, 160, 20), 1},
      {d.btnNext, QRect(232, 304, 75, 25), 2}, {d.btnOK, QRect(403, 304, 75, 25), 3},
      {d.btnCancel, QRect(487, 304, 75, 25), 4},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.TabOrder);
    EXPECT_EQ(r.Control->Handle()->geometry(), r.Bounds);
    EXPECT_EQ(r.Control->TabOrder(), r.TabOrder);
  }
  EXPECT_EQ(d.Label1->Caption(), "查找内容"_gbk);
  EXPECT_EQ(QPoint(d.Label1->Left(), d.Label1->Top()), QPoint(0, 308));
  EXPECT_EQ(d.btnNext->Caption(), "查找下一个"_gbk);
  EXPECT_EQ(d.btnOK->Caption(), "确定"_gbk);
  EXPECT_EQ(d.btnCancel->Caption(), "取消"_gbk);
  EXPECT_FALSE(d.btnNext->Enabled());
  EXPECT_FALSE(d.btnOK->Enabled());
  EXPECT_TRUE(d.btnOK->Default());
  EXPECT_TRUE(d.btnCancel->Cancel());
  EXPECT_EQ(d.btnOK->ModalResult(), mrOk);
  EXPECT_EQ(d.btnCancel->ModalResult(), mrCancel);
  std::vector<std::string> headers;
  std::vector<int> widths;
  for (int i = 0; i < d.lvAppx->Columns().Count(); ++i) {
    headers.push_back(d.lvAppx->Columns()[i]->Caption());
    widths.push_back(d.lvAppx->Columns()[i]->Width());
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"类"_gbk, "返回值"_gbk, "方法和属性"_gbk, "说明"_gbk}));
  EXPECT_EQ(widths, (std::vector<int>{68, 68, 200, 200}));
  EXPECT_EQ(d.Handle()->font().pixelSize(), 12);
  EXPECT_EQ(d.Handle()->font().families().front(), QStringLiteral("宋体"));
  // Size and focus are checked inside the hook, because they are only settled while the dialog is
  // shown. The outer size exceeds the client size by 24 pixels each way; an equal minimum and
  // maximum means the dialog cannot be resized, and the list holds the focus first.
  TDialogForm::SetShowModalHook([](TDialogForm& shown) {
    EXPECT_EQ(shown.ClientSize(), QSize(562, 329));
    EXPECT_EQ(shown.Handle()->size(), QSize(586, 353));
    EXPECT_EQ(shown.Handle()->minimumSize(), shown.Handle()->maximumSize());
    EXPECT_EQ(shown.Handle()->focusWidget(), InsertForm->lvAppx->Handle());
  });
  std::string text;
  EXPECT_FALSE(ShowInsertDialog(text));
}

// Confirming by button, Enter or double-click gives the member text; Esc and Cancel give nothing.
TEST_F(InsertFormTest, ConfirmsTheSelectedRowOnlyByOkEnterOrDoubleClick) {
  // Row 1 of the sorted Builtins is Math / PI, so every way that confirms yields "PI".
  enum TWay : uint8_t { wyOkButton, wyEnter, wyDoubleClick, wyEsc, wyEscInList, wyCancelButton, wyDoubleClickUnselected };
  struct Row {
    const char* Name;
    TWay Way;
    bool Confirmed;
  };
  const Row table[] = {{"OK button", wyOkButton, true},        {"Enter in the search box", wyEnter, true},
                       {"double-click", wyDoubleClick, true},  {"Esc", wyEsc, false}, {"Esc in the list", wyEscInList, false},
                       {"Cancel button", wyCancelButton, false}, {"double-click without a row", wyDoubleClickUnselected, false}};
  Answer(Builtins);
  for (const Row& r : table) {
    SCOPED_TRACE(r.Name);
    TDialogForm::SetShowModalHook([&](TDialogForm&) {
      TInsertForm& d = *InsertForm;
      ASSERT_TRUE(QTest::qWaitForWindowExposed(d.Handle()));
      // For a double-click the row starts unselected, so the click itself must select it. The
      // unselected case calls the handler directly with no row selected, and it must not confirm.
      d.lvAppx->Items()[1]->SetSelected(r.Way != wyDoubleClickUnselected && r.Way != wyDoubleClick);
      switch (r.Way) {
        case wyOkButton: QTest::mouseClick(d.btnOK->Handle(), Qt::LeftButton); break;
        case wyEnter: QTest::keyClick(d.eFind->Handle(), Qt::Key_Return); break;
        case wyEsc: QTest::keyClick(d.eFind->Handle(), Qt::Key_Escape); break;
        case wyEscInList: QTest::keyClick(d.lvAppx->Handle(), Qt::Key_Escape); break;
        case wyCancelButton: QTest::mouseClick(d.btnCancel->Handle(), Qt::LeftButton); break;
        case wyDoubleClick: {
          QWidget* rows = d.lvAppx->View()->viewport();
          // The centre of row 1's member cell, the point the mouse clicks and double-clicks.
          QPoint point = d.lvAppx->View()->visualRect(d.lvAppx->View()->model()->index(1, 2)).center();
          QTest::mouseClick(rows, Qt::LeftButton, {}, point);
          QTest::mouseDClick(rows, Qt::LeftButton, {}, point);
          break;
        }
        case wyDoubleClickUnselected: d.lvAppxDblClick(d.lvAppx); break;
      }
    });
    std::string text = "unchanged";
    EXPECT_EQ(ShowInsertDialog(text), r.Confirmed);
    EXPECT_EQ(text, r.Confirmed ? "PI" : "unchanged");
  }
  // All seven showings send one script between them: the list is loaded once and the dialog
  // reused.
  EXPECT_EQ(Scripts().size(), 1u);
}

// ---- the main window's commands ----

TEST_F(InsertFormTest, InsertReplacesTheSelectionOrGoesInAtTheCaret) {
  Answer(Builtins);
  StartMain();
  Form->smOvrel->SetText("a = x;\r\n");
  // The caret column counts from 1: in "a = x;" column 5 is the x, so the member goes in just
  // before it.
  Form->smOvrel->SetCaretXY(5, 1);
  // Row 4 is String / int / length(), and only the member text "length()" is inserted.
  PickRowWithEnter(4);
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "a = length()x;\r\n");
  Form->smOvrel->SelectAll();
  // With all text selected, row 1's "PI" replaces it and a final line break remains.
  PickRowWithEnter(1);
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "PI\r\n");
  // Cancelling must leave the text as it was; the three uses still share one list script.
  TDialogForm::SetShowModalHook([](TDialogForm& shown) { shown.SetModalResult(mrCancel); });
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "PI\r\n");
  EXPECT_EQ(Scripts().size(), 1u);
}

// The mode is 0 with no file or a .ov file and 1 for .ovp and .html. The selection goes into the
// script unchanged between runs of eight quotes, so runs of up to seven quotes inside it need no
// escaping.
TEST_F(InsertFormTest, CopyAsHtmlSendsTheSelectionUnchangedWithTheDocumentsMode) {
  struct Row {
    const char* FileName;
    std::string Selection;
    int Mode;
  };
  const Row table[] = {
      {"", "int a = 1;", 0},
      {"", "", 0},
      {"", "\"quoted\"", 0},
      {"", "\"\"\"\"\"\"\"x\\n%d%s\"\"\"\"\"\"\"", 0},
      {"a.ov", "x", 0},
      {"a.ovp", "x", 1},
      {"a.html", "<b>中</b>\r\n"_gbk, 1},
  };
  const std::string quotes(8, '"');
  for (const Row& r : table) {
    SCOPED_TRACE(r.Selection);
    // The form and the kernel log are reset for each row, so each row's file, mode and scripts
    // stand alone.
    Form.reset();
    TestKernelReset();
    Answer("<span>x</span>");
    // An empty file is written so the main window can open it by path and take its mode from the
    // extension.
    if (*r.FileName) WriteFile(Path(r.FileName), "");
    StartMain(*r.FileName ? Path(r.FileName) : "");
    EXPECT_EQ(CopyAsHtml(r.Selection), "000001:&nbsp;&nbsp;&nbsp;&nbsp;<span>x</span>\r\n");
    std::string script = "return scriptToHTML(" + quotes + r.Selection + quotes + ", " + std::to_string(r.Mode) + ")";
    EXPECT_EQ(Scripts(), std::vector<std::string>{script});
    // The conversion's engine is released as the last kernel call.
    EXPECT_EQ(TestKernelCalls().back().Block.Command, kcReleaseEngine);
  }
}

TEST_F(InsertFormTest, CopyAsHtmlNumbersEveryLineOfTheAnswer) {
  struct Row {
    std::string Answer;
    std::string Clipboard;
  };
  const std::string n = ":&nbsp;&nbsp;&nbsp;&nbsp;";
  // Any of \r, \n or \r\n ends a line, and a final break adds no empty line: "a\r\n" gives one
  // line and "a\n\n" two. "\n\ra" gives three, since \n then \r are separate breaks. The answer is
  // handed over as a C string, so it ends at the NUL. An empty answer puts an empty text on the
  // clipboard.
  const Row table[] = {
      {"one", "000001" + n + "one\r\n"},
      {"a\rb\nc\r\nd", "000001" + n + "a\r\n000002" + n + "b\r\n000003" + n + "c\r\n000004" + n + "d\r\n"},
      {"a\r\n", "000001" + n + "a\r\n"},
      {"a\n\n", "000001" + n + "a\r\n000002" + n + "\r\n"},
      {"\r\n", "000001" + n + "\r\n"},
      {"\n\ra", "000001" + n + "\r\n000002" + n + "\r\n000003" + n + "a\r\n"},
      {std::string("a\nb\0c\n", 6), "000001" + n + "a\r\n000002" + n + "b\r\n"},
      {"", ""},
  };
  StartMain();
  for (const Row& r : table) {
    SCOPED_TRACE(r.Answer);
    Answer(r.Answer);
    SetClipboardText("old");
    EXPECT_EQ(CopyAsHtml("x"), r.Clipboard);
  }
}

TEST_F(InsertFormTest, LineNumbersGrowToSevenDigitsFromTheMillionthLine) {
  std::string answer;
  // 1000001 lines of "x\n" push the line numbers past six digits.
  for (int i = 0; i < 1000001; ++i) answer += "x\n";
  this->Answer(answer);
  StartMain();
  Form->acEditCopyHtml->Execute();
  std::string text = ClipboardText();
  const std::string line = ":&nbsp;&nbsp;&nbsp;&nbsp;x\r\n";
  EXPECT_EQ(text.substr(0, 6 + line.size()), "000001" + line);
  size_t last6 = (6 + line.size()) * 999999;
  EXPECT_EQ(text.substr(last6 - 6 - line.size(), 6 + line.size()), "999999" + line);
  EXPECT_EQ(text.substr(last6, 7 + line.size()), "1000000" + line);
  EXPECT_EQ(text.substr(last6 + 7 + line.size()), "1000001" + line);
}

// The HTML flavour wraps the numbered lines in a monospace pre block, while the plain text flavour
// holds those same lines with CRLF.
TEST_F(InsertFormTest, CopyAsHtmlOffersTheLinesAsHtmlBesideThePlainSource) {
  Answer("<span style=\"color:#0000FF\">int</span> 中"_gbk);
  StartMain();
  CopyAsHtml("int 中"_gbk);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(data->hasHtml());
  QString html = data->html();
  EXPECT_TRUE(html.contains(QStringLiteral("<pre")));
  EXPECT_TRUE(html.contains(QStringLiteral("monospace")));
  EXPECT_TRUE(html.contains(QStringLiteral("000001:&nbsp;&nbsp;&nbsp;&nbsp;<span style=\"color:#0000FF\">int</span> 中")));
  EXPECT_EQ(ClipboardText(), "000001:&nbsp;&nbsp;&nbsp;&nbsp;<span style=\"color:#0000FF\">int</span> 中\r\n"_gbk);
}

TEST_F(InsertFormTest, CopyAsHtmlLeavesTheClipboardWhenItCannotConvert) {
  struct Row {
    const char* Name;
    std::string Selection;
    bool KernelFails;
    int Engines;
  };
  // A selection holding eight or more quotes in a row cannot sit between eight-quote delimiters,
  // so no engine is registered, the clipboard keeps "old" and no box appears. A kernel failure
  // registers and releases one engine and shows its message.
  const Row table[] = {
      {"eight quotes", "a \"\"\"\"\"\"\"\" b", false, 0},
      {"nine quotes", "\"\"\"\"\"\"\"\"\"", false, 0},
      {"kernel failure", "a", true, 1},
  };
  StartMain();
  for (const Row& r : table) {
    SCOPED_TRACE(r.Name);
    size_t from = TestKernelCalls().size();
    if (r.KernelFails)
      FailScripts("kernel is tired");
    else
      Answer("never");
    SetClipboardText("old");
    EXPECT_EQ(CopyAsHtml(r.Selection), "old");
    int registered = 0, released = 0;
    for (size_t i = from; i < TestKernelCalls().size(); ++i) {
      registered += TestKernelCalls()[i].Block.Command == kcRegisterEngine;
      released += TestKernelCalls()[i].Block.Command == kcReleaseEngine;
    }
    EXPECT_EQ(registered, r.Engines);
    EXPECT_EQ(released, r.Engines);
  }
  // Across all rows only the kernel failure opens a box.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "kernel is tired");
}

}  // namespace
