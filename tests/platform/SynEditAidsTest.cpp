// The editor component's aids on a real widget: line comments, indents, brackets, folding, go
// to line, zoom, tabs, and the search's wrap-around, backwards and regular-expression options.

#include <gtest/gtest.h>

#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <QListWidget>
#include <QPainter>
#include <QWheelEvent>
#include <array>
#include <memory>

#include "SynEdit.h"
#include "SynEditPrint.h"
#include "SysUtils.h"
#include "SynEditWidgetTest.h"
#include "synOvrel.h"
#include "CodePage.h"

namespace {

using Sci = QsciScintillaBase;

class SynEditAidsTest : public TSynEditWidgetTest {
protected:
  // Selects from the 1-based line and column of the anchor to those of the caret.
  void Select(int AnchorLine, int AnchorColumn, int CaretLine, int CaretColumn) {
    Send(Sci::SCI_SETSEL, static_cast<unsigned long>(LineStart(AnchorLine - 1) + AnchorColumn - 1),
         LineStart(CaretLine - 1) + CaretColumn - 1);
  }
  void Key(Qt::Key K, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) { QTest::keyClick(Edit->Handle(), K, Modifiers); }
};

TEST_F(SynEditAidsTest, LineCommentToggleOnEverySelectedLine) {
  struct Row {
    const char* Name;
    std::string Text;
    std::array<int, 4> Selection;  // anchor line and column, caret line and column
    std::string Expected;
  };
  const Row Rows[] = {
      {"caret only", "a\r\nb\r\n", {2, 1, 2, 1}, "a\r\n// b\r\n"},
      {"at the smallest indent", "  a\r\n    b\r\n", {1, 1, 2, 2}, "  // a\r\n  //   b\r\n"},
      {"blank lines stay", "a\r\n\r\n  \r\nb\r\n", {1, 1, 4, 2}, "// a\r\n\r\n  \r\n// b\r\n"},
      {"all marked: taken away", "  // a\r\n  //b\r\n", {1, 3, 2, 2}, "  a\r\n  b\r\n"},
      {"some marked: marked again", "// a\r\nb\r\n", {1, 1, 2, 2}, "// // a\r\n// b\r\n"},
      {"a selection ending at a line's start leaves that line", "a\r\nb\r\nc\r\n", {1, 1, 3, 1}, "// a\r\n// b\r\nc\r\n"},
      {"a blank line alone", "\r\nx\r\n", {1, 1, 1, 1}, "// \r\nx\r\n"},
      {"a Chinese line", "中文\r\n"_gbk, {1, 3, 1, 3}, "// 中文\r\n"_gbk},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    Edit->SetText(R.Text);
    Select(R.Selection[0], R.Selection[1], R.Selection[2], R.Selection[3]);
    Edit->ToggleLineComment("//");
    EXPECT_EQ(Edit->Text(), R.Expected);
    Edit->Undo();
    EXPECT_EQ(Edit->Text(), R.Text) << "one undo step";
  }
}

TEST_F(SynEditAidsTest, EnterKeepsTheIndentAndAddsALevelAfterABrace) {
  Edit->SetAutoIndent(true);
  Edit->SetTabWidth(4);
  Edit->SetTabsToSpaces(true);
  Edit->SetText("");
  Type("int f() {");
  Key(Qt::Key_Return);
  Type("if (x) {");
  Key(Qt::Key_Return);
  Type("y();");
  Key(Qt::Key_Return);
  Type("}");
  Key(Qt::Key_Return);
  Type("}");
  EXPECT_EQ(Edit->Text(), "int f() {\r\n    if (x) {\r\n        y();\r\n    }\r\n}\r\n");

  // Enter between a pair puts the closing brace on a line of its own.
  Edit->SetText("  g() {}\r\n");
  Edit->SetCaretXY(8, 1);
  Key(Qt::Key_Return);
  EXPECT_EQ(Edit->Text(), "  g() {\r\n      \r\n  }\r\n");
  EXPECT_EQ(Edit->CaretY(), 2);
  EXPECT_EQ(Edit->CaretX(), 7);

  // Tabs when the settings say so; without auto-indent, Enter is plain.
  Edit->SetTabsToSpaces(false);
  Edit->SetText("\tif {\r\n");
  Edit->SetCaretXY(6, 1);
  Key(Qt::Key_Return);
  EXPECT_EQ(Edit->Text(), "\tif {\r\n\t\t\r\n");
  Edit->SetAutoIndent(false);
  Edit->SetText("\tif {\r\n");
  Edit->SetCaretXY(6, 1);
  Key(Qt::Key_Return);
  EXPECT_EQ(Edit->Text(), "\tif {\r\n\r\n");
}

TEST_F(SynEditAidsTest, MatchingBracketsSkipCommentsAndStrings) {
  TSynOvrel Highlighter(nullptr);
  Edit->SetHighlighter(&Highlighter);
  Edit->SetText("f(a[1], \")\") { // }\r\n  x(); }\r\n");
  ProcessEvents();
  struct Row {
    int Column, Line;        // the caret
    int ToColumn, ToLine;    // after the jump
  };
  const Row Rows[] = {
      {2, 1, 12, 1},  // in front of "(": in front of its partner, not the ")" in the string
      {13, 1, 3, 1},  // behind ")": behind "("
      {4, 1, 6, 1},   // in front of "[": in front of "]"
      {15, 1, 9, 2},  // behind "{": behind the "}" of line 2, not the one in the comment
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(testing::Message() << R.Line << ":" << R.Column);
    Edit->SetCaretXY(R.Column, R.Line);
    ASSERT_TRUE(Edit->GotoMatchingBracket());
    EXPECT_EQ(Edit->CaretY(), R.ToLine);
    EXPECT_EQ(Edit->CaretX(), R.ToColumn);
  }
  Edit->SetCaretXY(10, 1);  // inside the string: its ")" has no partner
  EXPECT_FALSE(Edit->GotoMatchingBracket());
  Edit->SetCaretXY(8, 1);   // beside no bracket
  EXPECT_FALSE(Edit->GotoMatchingBracket());
  Edit->SetHighlighter(nullptr);
}

TEST_F(SynEditAidsTest, FoldLevelsFollowBracesAndBlockComments) {
  TSynOvrel Highlighter(nullptr);
  Edit->SetCodeFolding(true);
  Edit->SetHighlighter(&Highlighter);
  Edit->SetText(
      "int f() {\r\n"          // 0: opens
      "  if (x) { y(); }\r\n"  // 1: opens and closes
      "  s = \"{\";\r\n"       // 2: a brace in a string
      "}\r\n"                  // 3: closes
      "/* a\r\n"               // 4: a comment over lines
      "   b */\r\n"            // 5
      "// {\r\n"               // 6: a brace in a comment
      "z;\r\n");
  Send(Sci::SCI_COLOURISE, 0, -1);
  const int Base = Sci::SC_FOLDLEVELBASE;
  struct Row {
    int Line;
    int Level;
    bool Header;
  };
  const Row Rows[] = {{0, Base, true},      {1, Base + 1, false}, {2, Base + 1, false}, {3, Base + 1, false},
                      {4, Base, true},      {5, Base + 1, false}, {6, Base, false},     {7, Base, false}};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Line);
    long Level = Send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(R.Line));
    EXPECT_EQ(Level & Sci::SC_FOLDLEVELNUMBERMASK, R.Level);
    EXPECT_EQ((Level & Sci::SC_FOLDLEVELHEADERFLAG) != 0, R.Header);
  }
  // Folding the function hides its body; a change above the block moves the levels below.
  Send(Sci::SCI_FOLDLINE, 0, Sci::SC_FOLDACTION_CONTRACT);
  EXPECT_FALSE(Send(Sci::SCI_GETLINEVISIBLE, 2));
  EXPECT_TRUE(Send(Sci::SCI_GETLINEVISIBLE, 4));
  Send(Sci::SCI_FOLDALL, Sci::SC_FOLDACTION_EXPAND);
  Edit->SetCaretXY(1, 1);
  Type("{");
  Send(Sci::SCI_COLOURISE, 0, -1);
  EXPECT_EQ(Send(Sci::SCI_GETFOLDLEVEL, 7) & Sci::SC_FOLDLEVELNUMBERMASK, Base + 1);
  Edit->SetHighlighter(nullptr);
}

// Styling a long text with folds all at once (the last line shown) ends: levels set on the way
// do not make the editor style again from within, and the view takes updates again after it.
TEST_F(SynEditAidsTest, AWholeLongTextIsStyledWithItsFolds) {
  TSynOvrel Highlighter(nullptr);
  Edit->SetCodeFolding(true);
  Edit->SetHighlighter(&Highlighter);
  std::string Text;
  for (int I = 0; I < 100000; ++I) Text += "f() {\r\n  x;\r\n}\r\n";
  Edit->SetText(Text);
  ProcessEvents();
  Edit->GotoLine(300000);
  ProcessEvents();
  EXPECT_EQ(Send(Sci::SCI_GETENDSTYLED), Send(Sci::SCI_GETLENGTH));
  EXPECT_NE(Send(Sci::SCI_GETFOLDLEVEL, 299997) & Sci::SC_FOLDLEVELHEADERFLAG, 0);
  EXPECT_EQ(Send(Sci::SCI_GETFOLDLEVEL, 299998) & Sci::SC_FOLDLEVELNUMBERMASK, Sci::SC_FOLDLEVELBASE + 1);
  EXPECT_TRUE(static_cast<Sci*>(Edit->Handle())->viewport()->updatesEnabled());  // held only while styling
  Edit->SetHighlighter(nullptr);
}

TEST_F(SynEditAidsTest, GoToLineIsClampedAndShowsTheLine) {
  std::string Text;
  for (int I = 0; I < 500; ++I) Text += "x\r\n";
  Edit->SetText(Text);
  // Line 501 is the empty line after the last line end.
  const std::pair<int, int> Rows[] = {{250, 250}, {0, 1}, {-5, 1}, {9999, 501}};
  for (auto [Asked, Line] : Rows) {
    SCOPED_TRACE(Asked);
    Edit->GotoLine(Asked);
    EXPECT_EQ(Edit->CaretY(), Line);
    EXPECT_EQ(Edit->CaretX(), 1);
    long Top = Send(Sci::SCI_GETFIRSTVISIBLELINE);
    EXPECT_LE(Top, Line - 1);
    EXPECT_GT(Top + Send(Sci::SCI_LINESONSCREEN), Line - 1);
  }
}

TEST_F(SynEditAidsTest, ZoomAndTabWidthStayInTheirRanges) {
  int Zooms = 0;
  Edit->SetOnZoom([&](TComponent*) { ++Zooms; });
  const std::pair<int, int> ZoomRows[] = {{3, 3}, {-50, TSynEdit::MinZoom}, {99, TSynEdit::MaxZoom}, {0, 0}};
  for (auto [Set, Got] : ZoomRows) {
    Edit->SetZoom(Set);
    EXPECT_EQ(Edit->Zoom(), Got);
  }
  EXPECT_EQ(Zooms, 4);
  // Ctrl and the wheel zoom a step per notch.
  QWheelEvent Wheel(QPointF(10, 10), Edit->Handle()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(static_cast<Sci*>(Edit->Handle())->viewport(), &Wheel);
  EXPECT_EQ(Edit->Zoom(), 2);
  const std::pair<int, int> TabRows[] = {{8, 8}, {0, 1}, {40, 16}};
  for (auto [Set, Got] : TabRows) {
    Edit->SetTabWidth(Set);
    EXPECT_EQ(Edit->TabWidth(), Got);
  }
  Edit->SetTabsToSpaces(true);
  Edit->SetTabWidth(2);
  Edit->SetText("");
  Key(Qt::Key_Tab);
  EXPECT_EQ(Edit->Text(), "  \r\n");
}

TEST_F(SynEditAidsTest, SearchWrapsAroundGoesBackAndTakesRegularExpressions) {
  Edit->SetText("ab1 x ab22 y ab3\r\n");
  struct Row {
    const char* Name;
    TSynSearchOptions Options;
    std::string Search;
    int From;                 // caret column
    std::vector<int> Starts;  // columns of successive matches; then nothing more
  };
  const Row Rows[] = {
      {"wraps", {ssoWrapAround}, "ab", 8, {14, 1, 7, 14, 1}},
      {"backwards", {ssoBackwards}, "ab", 17, {14, 7, 1}},
      {"backwards wrapping", {ssoBackwards, ssoWrapAround}, "ab", 3, {1, 14, 7}},
      {"expression", {ssoRegExpr}, "ab[0-9]{2}", 1, {7}},
      {"expression, whole word", {ssoRegExpr, ssoWholeWord}, "ab[0-9]", 1, {1, 14}},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Name);
    Edit->SetCaretXY(R.From, 1);
    for (int Start : R.Starts) {
      ASSERT_EQ(Edit->SearchReplace(R.Search, "", R.Options), 1);
      long Low = std::min(Send(Sci::SCI_GETSELECTIONSTART), Send(Sci::SCI_GETSELECTIONEND));
      EXPECT_EQ(Low + 1, Start);
    }
    if (!R.Options.Contains(ssoWrapAround)) {
      EXPECT_EQ(Edit->SearchReplace(R.Search, "", R.Options), 0);
    }
  }
}

TEST_F(SynEditAidsTest, RegularExpressionsReplaceWithGroupsAndABadOneSaysSo) {
  Edit->SetText("a=1; b=22;\r\n");
  Edit->SetCaretXY(1, 1);
  EXPECT_EQ(Edit->SearchReplace("([a-z])=([0-9]+)", "\\2=\\1", {ssoRegExpr, ssoReplaceAll}), 2);
  EXPECT_EQ(Edit->Text(), "1=a; 22=b;\r\n");
  // An expression that matches nothing at every place replaces at every place, and ends.
  Edit->SetCaretXY(1, 1);
  EXPECT_EQ(Edit->SearchReplace("x*", "-", {ssoRegExpr, ssoReplaceAll}), 12);
  EXPECT_EQ(Edit->Text(), "-1-=-a-;- -2-2-=-b-;-\r\n-\r\n");
  Edit->SetText("keep\r\n");
  Edit->SetCaretXY(1, 1);
  try {
    Edit->SearchReplace("a(", "", {ssoRegExpr});
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_EQ(E.Message(), "正则表达式“a(”有错误。"_gbk);
  }
  EXPECT_EQ(Edit->Text(), "keep\r\n");
  // Replacing a selection the expression matches whole fills in its groups.
  Edit->SetText("k=v\r\n");
  Select(1, 1, 1, 4);
  Edit->ReplaceSelection("(k)=(v)", "\\2=\\1", {ssoRegExpr});
  EXPECT_EQ(Edit->Text(), "v=k\r\n");
}

// A PDF of the text: pages headed by the title, as many as the text needs.
TEST_F(SynEditAidsTest, PrintsIntoAPdfFile) {
  std::string Text;
  for (int I = 0; I < 300; ++I) Text += "int x" + std::to_string(I) + " = 1; // 注释\r\n"_gbk;
  Edit->SetText(Text);
  TSynEditPrint Print(nullptr);
  Print.SetSynEdit(Edit.get());
  Print.SetTitle("标题"_gbk);
  ASSERT_TRUE(Print.PrintToPdf(Path("out.pdf")));
  std::string Pdf = ReadFile(Path("out.pdf"));
  EXPECT_EQ(Pdf.substr(0, 5), "%PDF-");
  size_t Pages = 0;
  for (size_t At = 0; (At = Pdf.find("/Type /Page\n", At)) != std::string::npos; ++At) ++Pages;
  EXPECT_GE(Pages, 4u);
  EXPECT_FALSE(Print.PrintToPdf(Path("no-folder/out.pdf")));
}

}  // namespace

namespace {

// The completion list's rows carry the pictures registered for their kinds (a picture whose
// first pixels are not transparent too: they were once read as an image object).
TEST_F(SynEditAidsTest, CompletionRowsShowTheirPictures) {
  Edit->RegisterCompletionImage(3, [](QPainter& Painter) { Painter.fillRect(0, 0, 16, 16, Qt::darkBlue); });
  Edit->ShowCompletionList(0, {{"alpha", 3}, {"beta", -1}});
  ProcessEvents();
  ASSERT_TRUE(Edit->CompletionShowing());
  QListWidget* List = nullptr;
  for (QWidget* Widget : QApplication::topLevelWidgets())
    if (auto* Found = Widget->findChild<QListWidget*>(); Found && Widget->isVisible()) List = Found;
  if (!List)
    for (QWidget* Widget : QApplication::allWidgets())
      if (auto* Found = qobject_cast<QListWidget*>(Widget)) List = Found;
  ASSERT_NE(List, nullptr);
  ASSERT_EQ(List->count(), 2);
  EXPECT_FALSE(List->item(0)->icon().isNull());
  EXPECT_TRUE(List->item(1)->icon().isNull());
  Edit->CloseCompletion();
}

}  // namespace
