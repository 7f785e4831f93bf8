// The editor component over QScintilla: GBK text, caret columns, files, highlighting, special
// line colours, search and replace and key handling, on a real widget.

#include <gtest/gtest.h>

#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "CodePage.h"
#include "SynEdit.h"
#include "SynEditWidgetTest.h"
#include "synOvrel.h"

namespace {

using Sci = QsciScintillaBase;

class SynEditTest : public TSynEditWidgetTest {
protected:
  // Positions given to these helpers are UTF-8 byte positions in the widget, not GBK columns.
  int StyleAt(long Pos) const { return static_cast<int>(Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(Pos))); }
  TColor ForeAt(long Pos) const { return static_cast<TColor>(Send(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(StyleAt(Pos)))); }
  bool BoldAt(long Pos) const { return Send(Sci::SCI_STYLEGETBOLD, static_cast<unsigned long>(StyleAt(Pos))) != 0; }
  // Each copy ends with CRLF, so Count copies make Count lines.
  std::string Lines(int Count, const std::string& Line) const {
    std::string text;
    for (int i = 0; i < Count; ++i) text += Line + "\r\n";
    return text;
  }
};

// These colours are the ones the highlighter gives comments (Olive) and strings (Navy).
constexpr TColor Olive = RgbColor(128, 128, 0);
constexpr TColor Navy = RgbColor(0, 0, 128);

TEST_F(SynEditTest, TextIsGbkWithEveryLineEndedByCrLf) {
  struct Row {
    std::string Set;
    std::string Text;
    int Lines;
  };
  // Empty text has no lines. A final CRLF adds no line, and a missing one is added.
  const Row rows[] = {
      {"", "", 0},
      {"第一行\r\n\tb\r\n"_gbk, "第一行\r\n\tb\r\n"_gbk, 2},
      {"a\nb", "a\r\nb\r\n", 2},
      {"x\r\n\r\n", "x\r\n\r\n", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Set);
    Edit->SetText(r.Set);
    EXPECT_EQ(Edit->Text(), r.Text);
    EXPECT_EQ(Edit->LineCount(), r.Lines);
  }
  Edit->SetText("一\r\n二"_gbk);
  EXPECT_EQ(Edit->Lines(1), "二"_gbk);
  // SetText leaves nothing to undo.
  EXPECT_FALSE(Edit->CanUndo());
}

TEST_F(SynEditTest, TextThatIsNotGbkIsRefusedAndTheOldTextStays) {
  Edit->SetText("keep\r\n");
  try {
    Edit->SetText("ok\r\nab\x80z");
    FAIL() << "no error";
  } catch (const ECodePageError& e) {
    EXPECT_EQ(e.Offset(), 6u);
    EXPECT_EQ(e.Message(), "文本的第 2 行第 3 列（第 7 字节）不是有效的 GBK 字符。"_gbk);
  }
  EXPECT_EQ(Edit->Text(), "keep\r\n");
}

TEST_F(SynEditTest, CaretColumnsCountGbkBytes) {
  struct Row {
    int SetX;
    int X;
  };
  // A tab counts one byte and a Chinese character two; a column inside a character goes behind it.
  const Row rows[] = {{1, 1}, {2, 2}, {3, 4}, {4, 4}, {5, 5}, {99, 5}};
  Edit->SetText("x\r\n\t中a\r\n"_gbk);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.SetX);
    Edit->SetCaretXY(r.SetX, 2);
    EXPECT_EQ(Edit->CaretY(), 2);
    EXPECT_EQ(Edit->CaretX(), r.X);
  }
  Edit->SetCaretXY(4, 2);
  Type("b");
  EXPECT_EQ(Edit->Text(), "x\r\n\t中ba\r\n"_gbk);
  EXPECT_EQ(Edit->CaretX(), 5);
}

TEST_F(SynEditTest, SelectionAndClipboardCommands) {
  Edit->SetText("abc 中文\r\n"_gbk);
  EXPECT_FALSE(Edit->SelAvail());
  Edit->SelectAll();
  EXPECT_TRUE(Edit->SelAvail());
  EXPECT_EQ(Edit->SelText(), "abc 中文\r\n"_gbk);
  Edit->SetCaretXY(5, 1);
  // SCI_SETSEL takes UTF-8 positions: "abc " is 4 bytes and the two Chinese characters 6 more, so
  // 4 to 10 selects both.
  Send(Sci::SCI_SETSEL, static_cast<unsigned long>(LineStart(0) + 4), LineStart(0) + 10);
  EXPECT_EQ(Edit->SelText(), "中文"_gbk);
  Edit->CutToClipboard();
  EXPECT_EQ(Edit->Text(), "abc \r\n");
  Edit->PasteFromClipboard();
  Edit->PasteFromClipboard();
  EXPECT_EQ(Edit->Text(), "abc 中文中文\r\n"_gbk);
  EXPECT_TRUE(Edit->CanUndo());
  Edit->Undo();
  EXPECT_TRUE(Edit->CanRedo());
  Edit->Redo();
  EXPECT_EQ(Edit->Text(), "abc 中文中文\r\n"_gbk);
  // The lone LF in the inserted text becomes CRLF like any other line end.
  Edit->SetSelText("R\nS");
  EXPECT_EQ(Edit->Text(), "abc 中文中文R\r\nS\r\n"_gbk);
}

TEST_F(SynEditTest, LoadingAFileThatIsNotGbkLeavesFileAndEditorAlone) {
  std::string bad = "line one\r\n\xD6\xD0\xFF\r\n";
  WriteFile(Path("bad.ov"), bad);
  Edit->SetText("before\r\n");
  try {
    Edit->LoadFromFile(Path("bad.ov"));
    FAIL() << "no error";
  } catch (const ECodePageError& e) {
    // "line one\r\n" is 10 bytes and the next two are accepted, so byte 12 (the 13th) is the first
    // bad one. The file and the editor's text are left as they were.
    EXPECT_EQ(e.Offset(), 12u);
    EXPECT_EQ(e.Message(), "文件 \""_gbk + Path("bad.ov") + "\" 的第 2 行第 3 列（第 13 字节）不是有效的 GBK 字符，文件没有打开，也没有改动。"_gbk);
  }
  EXPECT_EQ(Edit->Text(), "before\r\n");
  EXPECT_EQ(ReadFile(Path("bad.ov")), bad);
}

TEST_F(SynEditTest, SavingWritesGbkWithCrLfAndKeepsPermissions) {
  WriteFile(Path("a.ov"), "old");
  // The mode is set before saving and must come through the save unchanged.
  chmod(Path("a.ov").c_str(), 0640);
  Edit->SetText("中\nx"_gbk);
  Edit->SaveToFile(Path("a.ov"));
  EXPECT_EQ(ReadFile(Path("a.ov")), "中\r\nx\r\n"_gbk);
  struct stat st {};
  ASSERT_EQ(stat(Path("a.ov").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  Edit->LoadFromFile(Path("a.ov"));
  EXPECT_EQ(Edit->Text(), "中\r\nx\r\n"_gbk);
}

// A disk that fills up during the save: the old file keeps its content and no piece of the new
// one stays behind.
TEST_F(SynEditTest, AFailedSaveLeavesTheOldFileWhole) {
  WriteFile(Path("a.ov"), "the old script\r\n");
  Edit->SetText(std::string(100000, 'x'));
  // The process is not killed by SIGXFSZ when a write passes the size limit; the write fails
  // instead, and SaveToFile has to raise EWriteError.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // 1000 bytes is far below the 100000 to be saved, so the save fails partway.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(Edit->SaveToFile(Path("a.ov")), EWriteError);
  // The limit is restored before the checks, so reading the file back is not affected by it.
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(ReadFile(Path("a.ov")), "the old script\r\n");
  int files = 0;
  // Only the original file may remain in the folder, so no temporary or partial file is left.
  for (const auto& entry : std::filesystem::directory_iterator(Dir())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(SynEditTest, HighlighterColoursTokensAndChineseText) {
  TSynOvrel highlighter(nullptr);
  Edit->SetText("int x = \"中文\"; // 注释\r\n"_gbk);
  Edit->SetHighlighter(&highlighter);
  ProcessEvents();
  EXPECT_TRUE(BoldAt(0));                   // int
  EXPECT_FALSE(BoldAt(4));                  // x
  // `int x = "` is 9 UTF-8 bytes, so 9 is the first byte of the first Chinese character. The two
  // characters take 6 bytes, which puts the closing quote at 15; byte 22 is inside the first
  // comment character, which starts at 21.
  EXPECT_EQ(ForeAt(9), Navy);               // inside the string, on 中 (UTF-8)
  EXPECT_EQ(ForeAt(15), Navy);              // the closing quote
  EXPECT_EQ(ForeAt(LineStart(0) + 22), Olive);  // inside the comment
  // Changing an attribute of the attached highlighter restyles the text without attaching it
  // again.
  highlighter.KeyAttri()->SetForeground(RgbColor(255, 0, 0));
  ProcessEvents();
  EXPECT_EQ(ForeAt(0), RgbColor(255, 0, 0));
  Edit->SetHighlighter(nullptr);
}

// Opening a block comment at the top restyles the whole screen at once, and closing it again
// restores it; lines below the screen wait until they are shown.
TEST_F(SynEditTest, ABlockCommentOpenedAtTheTopRestylesTheScreen) {
  TSynOvrel highlighter(nullptr);
  Edit->SetText(Lines(5000, "int x;"));
  Edit->SetHighlighter(&highlighter);
  ProcessEvents();
  EXPECT_TRUE(BoldAt(LineStart(10)));
  Edit->SetCaretXY(1, 1);
  Type("/*");
  ProcessEvents();
  EXPECT_EQ(ForeAt(LineStart(10)), Olive);
  EXPECT_EQ(ForeAt(LineStart(20)), Olive);
  EXPECT_LT(Send(Sci::SCI_GETENDSTYLED), LineStart(4000));
  Edit->Undo();
  ProcessEvents();
  EXPECT_TRUE(BoldAt(LineStart(10)));
  Send(Sci::SCI_GOTOLINE, 4990);
  ProcessEvents();
  EXPECT_TRUE(BoldAt(LineStart(4990)));
  Edit->SetHighlighter(nullptr);
}

TEST_F(SynEditTest, AHighlighterDestroyedWhileAttachedLeavesPlainText) {
  auto highlighter = std::make_unique<TSynOvrel>(nullptr);
  Edit->SetText("int x;\r\n");
  Edit->SetHighlighter(highlighter.get());
  ProcessEvents();
  // Destroying the highlighter detaches it, and the text falls back to style 0.
  highlighter.reset();
  ProcessEvents();
  EXPECT_EQ(Edit->Highlighter(), nullptr);
  EXPECT_EQ(StyleAt(0), 0);
}

TEST_F(SynEditTest, SpecialLineColoursPaintTheWholeLineUntilTheEventSaysOtherwise) {
  int marked = 3;
  Edit->SetText(Lines(10, "int x;"));
  Edit->SetOnSpecialLineColors([&](TComponent*, int Line, bool& special, TColor& fg, TColor& bg) {
    special = Line == marked;
    fg = RgbColor(255, 255, 255);
    bg = RgbColor(255, 0, 0);
  });
  Edit->Invalidate();
  auto markedAt = [&](int Line) {
    // A special line shows both as marker 24 (bit 24 of the marker mask) and as indicator 8 on its
    // text, and the two must agree.
    bool marker = (Send(Sci::SCI_MARKERGET, static_cast<unsigned long>(Line)) >> 24) & 1;
    bool ink = Send(Sci::SCI_INDICATORVALUEAT, 8, LineStart(Line) + 2) != 0;
    EXPECT_EQ(marker, ink);
    return marker;
  };
  EXPECT_TRUE(markedAt(2));
  EXPECT_FALSE(markedAt(1));
  EXPECT_FALSE(markedAt(3));
  marked = 0;
  Edit->Invalidate();
  EXPECT_FALSE(markedAt(2));
}

TEST_F(SynEditTest, FindSelectsTheNextMatchWithoutWrapping) {
  Edit->SetText("foo Foobar FOO 中foo文\r\n"_gbk);
  struct Row {
    TSynSearchOptions Options;
    std::string Search;
    // Columns count GBK bytes, so each Chinese character takes two. Whole-word "foo" matches at 18
    // because the Chinese characters on either side are not word characters.
    std::vector<int> Starts;  // GBK columns (1-based) of successive matches
  };
  const Row rows[] = {
      {{ssoWholeWord}, "foo", {1, 12, 18}},
      {{ssoMatchCase}, "Foo", {5}},
      {{ssoWholeWord, ssoMatchCase}, "FOO", {12}},
      {{}, "oo", {2, 6, 13, 19}},
      {{}, "", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Search);
    Edit->SetCaretXY(1, 1);
    for (int start : r.Starts) {
      ASSERT_EQ(Edit->SearchReplace(r.Search, "", r.Options), 1);
      EXPECT_EQ(Edit->SelText().size(), r.Search.size());
      // After a match the caret sits behind it, at its start plus its length.
      EXPECT_EQ(Edit->CaretX(), start + static_cast<int>(r.Search.size()));
    }
    // The search does not wrap, so once the matches run out it answers 0. An empty search finds
    // nothing.
    EXPECT_EQ(Edit->SearchReplace(r.Search, "", r.Options), 0);
  }
}

TEST_F(SynEditTest, ReplaceAllReplacesFromTheCaretToTheEnd) {
  Edit->SetText("a x a x a\r\na\r\n");
  Edit->SetCaretXY(4, 1);
  EXPECT_EQ(Edit->SearchReplace("a", "中"_gbk, {ssoReplaceAll, ssoWholeWord}), 3);
  EXPECT_EQ(Edit->Text(), "a x 中 x 中\r\n中\r\n"_gbk);
  Edit->Undo();
  EXPECT_EQ(Edit->Text(), "a x a x a\r\na\r\n");
  Edit->SetCaretXY(1, 1);
  // Each "x" becomes "xx" and the inserted text is not searched again, so the count stays 2.
  EXPECT_EQ(Edit->SearchReplace("x", "xx", {ssoReplaceAll}), 2);
  EXPECT_EQ(Edit->Text(), "a xx a xx a\r\na\r\n");
  EXPECT_EQ(Edit->SearchReplace("q", "z", {ssoReplaceAll}), 0);
}

TEST_F(SynEditTest, ContextHelpKeyRunsItsHandlerAndNothingElse) {
  int help = 0;
  Edit->SetText("abc\r\n");
  // Only Ctrl+F1 is the help key. Without a handler the key inserts nothing, plain F1 never calls
  // the handler, and the handler runs once.
  Edit->SetContextHelpKey(ShortCut(Qt::Key_F1, Qt::ControlModifier));
  QTest::keyClick(Edit->Handle(), Qt::Key_F1, Qt::ControlModifier);
  QTest::keyClick(Edit->Handle(), Qt::Key_F1);
  EXPECT_EQ(Edit->Text(), "abc\r\n");
  Edit->SetOnContextHelp([&](TComponent*) { ++help; });
  QTest::keyClick(Edit->Handle(), Qt::Key_F1);
  QTest::keyClick(Edit->Handle(), Qt::Key_F1, Qt::ControlModifier);
  EXPECT_EQ(help, 1);
}

// SetText fires OnChange. Moving the caret fires only status changes, and typing one character
// fires one change.
TEST_F(SynEditTest, ChangeAndStatusEventsComeAsTheyHappen) {
  int changes = 0, status = 0;
  Edit->SetOnChange([&](TComponent*) { ++changes; });
  Edit->SetOnStatusChange([&](TComponent*, int) { ++status; });
  Edit->SetText("ab\r\n");
  EXPECT_GT(changes, 0);
  changes = status = 0;
  QTest::keyClick(Edit->Handle(), Qt::Key_Right);
  EXPECT_EQ(changes, 0);
  EXPECT_GT(status, 0);
  EXPECT_EQ(Edit->CaretX(), 2);
  Type("z");
  EXPECT_EQ(changes, 1);
}

TEST_F(SynEditTest, CharactersOutsideGbkAreFoundAndKept) {
  int line = 0, column = 0;
  Edit->SetText("ab\r\n\xD6\xD0\x94\x39\xFC\x36\r\n");
  ASSERT_TRUE(Edit->FindNonGbkChar(line, column));
  EXPECT_EQ(line, 2);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(Edit->Text(), "ab\r\n\xD6\xD0\x94\x39\xFC\x36\r\n");
}

}  // namespace
