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
  void Select(int anchorLine, int anchorColumn, int caretLine, int caretColumn) {
    Send(Sci::SCI_SETSEL, static_cast<unsigned long>(LineStart(anchorLine - 1) + anchorColumn - 1),
         LineStart(caretLine - 1) + caretColumn - 1);
  }
  void Key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(Edit->Handle(), k, modifiers); }
};

TEST_F(SynEditAidsTest, LineCommentToggleOnEverySelectedLine) {
  struct Row {
    const char* Name;
    std::string Text;
    std::array<int, 4> Selection;  // anchor line and column, caret line and column
    std::string Expected;
  };
  const Row rows[] = {
      {"caret only", "a\r\nb\r\n", {2, 1, 2, 1}, "a\r\n// b\r\n"},
      {"at the smallest indent", "  a\r\n    b\r\n", {1, 1, 2, 2}, "  // a\r\n  //   b\r\n"},
      {"blank lines stay", "a\r\n\r\n  \r\nb\r\n", {1, 1, 4, 2}, "// a\r\n\r\n  \r\n// b\r\n"},
      {"all marked: taken away", "  // a\r\n  //b\r\n", {1, 3, 2, 2}, "  a\r\n  b\r\n"},
      {"some marked: marked again", "// a\r\nb\r\n", {1, 1, 2, 2}, "// // a\r\n// b\r\n"},
      {"a selection ending at a line's start leaves that line", "a\r\nb\r\nc\r\n", {1, 1, 3, 1}, "// a\r\n// b\r\nc\r\n"},
      {"a blank line alone", "\r\nx\r\n", {1, 1, 1, 1}, "// \r\nx\r\n"},
      {"a Chinese line", "中文\r\n"_gbk, {1, 3, 1, 3}, "// 中文\r\n"_gbk},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Edit->SetText(r.Text);
    Select(r.Selection[0], r.Selection[1], r.Selection[2], r.Selection[3]);
    Edit->ToggleLineComment("//");
    EXPECT_EQ(Edit->Text(), r.Expected);
    Edit->Undo();
    EXPECT_EQ(Edit->Text(), r.Text) << "one undo step";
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
  TSynOvrel highlighter(nullptr);
  Edit->SetHighlighter(&highlighter);
  Edit->SetText("f(a[1], \")\") { // }\r\n  x(); }\r\n");
  ProcessEvents();
  struct Row {
    int Column, Line;        // the caret
    int ToColumn, ToLine;    // after the jump
  };
  const Row rows[] = {
      {2, 1, 12, 1},  // in front of "(": in front of its partner, not the ")" in the string
      {13, 1, 3, 1},  // behind ")": behind "("
      {4, 1, 6, 1},   // in front of "[": in front of "]"
      {15, 1, 9, 2},  // behind "{": behind the "}" of line 2, not the one in the comment
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.Line << ":" << r.Column);
    Edit->SetCaretXY(r.Column, r.Line);
    ASSERT_TRUE(Edit->GotoMatchingBracket());
    EXPECT_EQ(Edit->CaretY(), r.ToLine);
    EXPECT_EQ(Edit->CaretX(), r.ToColumn);
  }
  Edit->SetCaretXY(10, 1);  // inside the string: its ")" has no partner
  EXPECT_FALSE(Edit->GotoMatchingBracket());
  Edit->SetCaretXY(8, 1);   // beside no bracket
  EXPECT_FALSE(Edit->GotoMatchingBracket());
  Edit->SetHighlighter(nullptr);
}

TEST_F(SynEditAidsTest, FoldLevelsFollowBracesAndBlockComments) {
  TSynOvrel highlighter(nullptr);
  Edit->SetCodeFolding(true);
  Edit->SetHighlighter(&highlighter);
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
  const int base = Sci::SC_FOLDLEVELBASE;
  struct Row {
    int Line;
    int Level;
    bool Header;
  };
  const Row rows[] = {{0, base, true},      {1, base + 1, false}, {2, base + 1, false}, {3, base + 1, false},
                      {4, base, true},      {5, base + 1, false}, {6, base, false},     {7, base, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Line);
    long level = Send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(r.Line));
    EXPECT_EQ(level & Sci::SC_FOLDLEVELNUMBERMASK, r.Level);
    EXPECT_EQ((level & Sci::SC_FOLDLEVELHEADERFLAG) != 0, r.Header);
  }
  // Folding the function hides its body; a change above the block moves the levels below.
  Send(Sci::SCI_FOLDLINE, 0, Sci::SC_FOLDACTION_CONTRACT);
  EXPECT_FALSE(Send(Sci::SCI_GETLINEVISIBLE, 2));
  EXPECT_TRUE(Send(Sci::SCI_GETLINEVISIBLE, 4));
  Send(Sci::SCI_FOLDALL, Sci::SC_FOLDACTION_EXPAND);
  Edit->SetCaretXY(1, 1);
  Type("{");
  Send(Sci::SCI_COLOURISE, 0, -1);
  EXPECT_EQ(Send(Sci::SCI_GETFOLDLEVEL, 7) & Sci::SC_FOLDLEVELNUMBERMASK, base + 1);
  Edit->SetHighlighter(nullptr);
}

// Styling a long text with folds all at once (the last line shown) ends: levels set on the way
// do not make the editor style again from within, and the view takes updates again after it.
TEST_F(SynEditAidsTest, AWholeLongTextIsStyledWithItsFolds) {
  TSynOvrel highlighter(nullptr);
  Edit->SetCodeFolding(true);
  Edit->SetHighlighter(&highlighter);
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "f() {\r\n  x;\r\n}\r\n";
  Edit->SetText(text);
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
  std::string text;
  for (int i = 0; i < 500; ++i) text += "x\r\n";
  Edit->SetText(text);
  // Line 501 is the empty line after the last line end.
  const std::pair<int, int> rows[] = {{250, 250}, {0, 1}, {-5, 1}, {9999, 501}};
  for (auto [asked, line] : rows) {
    SCOPED_TRACE(asked);
    Edit->GotoLine(asked);
    EXPECT_EQ(Edit->CaretY(), line);
    EXPECT_EQ(Edit->CaretX(), 1);
    long top = Send(Sci::SCI_GETFIRSTVISIBLELINE);
    EXPECT_LE(top, line - 1);
    EXPECT_GT(top + Send(Sci::SCI_LINESONSCREEN), line - 1);
  }
}

TEST_F(SynEditAidsTest, ZoomAndTabWidthStayInTheirRanges) {
  int zooms = 0;
  Edit->SetOnZoom([&](TComponent*) { ++zooms; });
  const std::pair<int, int> zoomRows[] = {{3, 3}, {-50, TSynEdit::MinZoom}, {99, TSynEdit::MaxZoom}, {0, 0}};
  for (auto [set, got] : zoomRows) {
    Edit->SetZoom(set);
    EXPECT_EQ(Edit->Zoom(), got);
  }
  EXPECT_EQ(zooms, 4);
  // Ctrl and the wheel zoom a step per notch.
  QWheelEvent wheel(QPointF(10, 10), Edit->Handle()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 240), Qt::NoButton,
                    Qt::ControlModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(static_cast<Sci*>(Edit->Handle())->viewport(), &wheel);
  EXPECT_EQ(Edit->Zoom(), 2);
  const std::pair<int, int> tabRows[] = {{8, 8}, {0, 1}, {40, 16}};
  for (auto [set, got] : tabRows) {
    Edit->SetTabWidth(set);
    EXPECT_EQ(Edit->TabWidth(), got);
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
  const Row rows[] = {
      {"wraps", {ssoWrapAround}, "ab", 8, {14, 1, 7, 14, 1}},
      {"backwards", {ssoBackwards}, "ab", 17, {14, 7, 1}},
      {"backwards wrapping", {ssoBackwards, ssoWrapAround}, "ab", 3, {1, 14, 7}},
      {"expression", {ssoRegExpr}, "ab[0-9]{2}", 1, {7}},
      {"expression, whole word", {ssoRegExpr, ssoWholeWord}, "ab[0-9]", 1, {1, 14}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    Edit->SetCaretXY(r.From, 1);
    for (int start : r.Starts) {
      ASSERT_EQ(Edit->SearchReplace(r.Search, "", r.Options), 1);
      long low = std::min(Send(Sci::SCI_GETSELECTIONSTART), Send(Sci::SCI_GETSELECTIONEND));
      EXPECT_EQ(low + 1, start);
    }
    if (!r.Options.Contains(ssoWrapAround)) {
      EXPECT_EQ(Edit->SearchReplace(r.Search, "", r.Options), 0);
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
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "正则表达式“a(”有错误。"_gbk);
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
  std::string text;
  for (int i = 0; i < 300; ++i) text += "int x" + std::to_string(i) + " = 1; // 注释\r\n"_gbk;
  Edit->SetText(text);
  TSynEditPrint print(nullptr);
  print.SetSynEdit(Edit.get());
  print.SetTitle("标题"_gbk);
  ASSERT_TRUE(print.PrintToPdf(Path("out.pdf")));
  std::string pdf = ReadFile(Path("out.pdf"));
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  size_t pages = 0;
  for (size_t at = 0; (at = pdf.find("/Type /Page\n", at)) != std::string::npos; ++at) ++pages;
  EXPECT_GE(pages, 4u);
  EXPECT_FALSE(print.PrintToPdf(Path("no-folder/out.pdf")));
}

}  // namespace

namespace {

// The completion list's rows carry the pictures registered for their kinds (a picture whose
// first pixels are not transparent too: they were once read as an image object).
TEST_F(SynEditAidsTest, CompletionRowsShowTheirPictures) {
  Edit->RegisterCompletionImage(3, [](QPainter& painter) { painter.fillRect(0, 0, 16, 16, Qt::darkBlue); });
  Edit->ShowCompletionList(0, {{"alpha", 3}, {"beta", -1}});
  ProcessEvents();
  ASSERT_TRUE(Edit->CompletionShowing());
  QListWidget* list = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* found = widget->findChild<QListWidget*>(); found && widget->isVisible()) list = found;
  if (!list)
    for (QWidget* widget : QApplication::allWidgets())
      if (auto* found = qobject_cast<QListWidget*>(widget)) list = found;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->count(), 2);
  EXPECT_FALSE(list->item(0)->icon().isNull());
  EXPECT_TRUE(list->item(1)->icon().isNull());
  Edit->CloseCompletion();
}

}  // namespace
