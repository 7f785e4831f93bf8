// The editor with the real kernel library on input that must cost the user nothing: files with
// zero bytes, files that are not GBK, a file of one line of five megabytes, files that cannot be
// read, saves that cannot be written, and scripts nested far deeper than the compiler allows.
// Narrow literals here are GBK texts, as in the units under test.

#include <gtest/gtest.h>

#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "RobustnessSupport.h"
#include "UiTestSupport.h"
#include "WinApiUi.h"
#include "frmMain.h"
#include "CodePage.h"

namespace {

using Sci = QsciScintillaBase;

std::string Repeat(std::string_view Text, int times) {
  std::string out;
  out.reserve(Text.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += Text;
  return out;
}

class EditorBadInput : public TUiTest {
protected:
  void TearDown() override {
    Form.reset();
    for (const std::string& path : FRestore) chmod(path.c_str(), 0700);
    TUiTest::TearDown();
  }

  // A window that is untitled, or that was started with File on its command line.
  void Start(const std::string& file = "") {
    Form.reset();
    std::vector<std::string> params{Path("ovrelpad")};
    if (!file.empty()) params.push_back(file);
    Application->SetParams(params);
    Form = std::make_unique<TMainForm>(nullptr);
  }
  // An untitled window holding text the user typed: modified, and not to be lost.
  void StartWithTypedText() {
    Start();
    Form->smOvrel->SetSelText("kept");
    ASSERT_TRUE(Form->Modified());
  }
  // The Open command choosing File; a prompt to save the typed text is answered No.
  void OpenByDialog(const std::string& file) {
    AnswerBoxes({IDNO});
    ChooseFiles({file});
    Form->acFileOpen->Execute();
  }
  void ShowAndPaint() {
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form->Window()));
    Form->Window()->grab();
    ProcessEvents();
  }
  // Styles the whole text, as scrolling through all of it would.
  void StyleAll() { Send(Sci::SCI_COLOURISE, 0, -1); }
  int StyleAt(long position) const { return static_cast<int>(Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(position))); }
  long Send(unsigned message, unsigned long wParam = 0, long lParam = 0) const {
    return static_cast<Sci*>(Form->smOvrel->Handle())->SendScintilla(message, wParam, lParam);
  }
  // Gives Path its permissions back when the test ends, so that its folder can be removed.
  void ChangeMode(const std::string& path, mode_t Mode) {
    FRestore.push_back(path);
    ASSERT_EQ(chmod(path.c_str(), Mode), 0);
  }

  std::unique_ptr<TMainForm> Form;

private:
  std::vector<std::string> FRestore;
};

// Zero bytes are characters like any other: the editor holds them, paints them and writes them
// back where they stood. (Script files end their lines in CR LF, so a file written that way
// comes back byte for byte.)
TEST_F(EditorBadInput, ZeroBytesAreOpenedShownAndSavedBackByteForByte) {
  static constexpr char bytes[] = "int a = 1;\0# behind a zero byte\r\nprint(\"x\0y\");\r\n\0\0\0\r\n\xD6\xD0\xCE\xC4\0\xCE\xC4\r\n";
  const std::string text(bytes, sizeof bytes - 1);
  WriteFile(Path("zero.ov"), text);
  Start();
  OpenByDialog(Path("zero.ov"));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Form->FileName(), Path("zero.ov"));
  EXPECT_EQ(Form->smOvrel->Text(), text);
  EXPECT_EQ(Form->smOvrel->LineCount(), 4);
  EXPECT_EQ(Form->smOvrel->Lines(2), std::string(3, '\0'));
  ShowAndPaint();
  StyleAll();
  EXPECT_EQ(Send(Sci::SCI_GETENDSTYLED), Send(Sci::SCI_GETLENGTH));
  EXPECT_NE(StyleAt(0), 0) << "the keyword int";
  Form->acFileSave->Execute();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadFile(Path("zero.ov")), text);
  EXPECT_FALSE(Form->Modified());
}

// The Open command refuses a file that is not GBK and says where the first bad byte stands; the
// file stays as it is, and so does the window with the text the user had typed.
TEST_F(EditorBadInput, AFileThatIsNotGbkIsRefusedAndNothingIsLost) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Where;
  } const cases[] = {
      {"a lead byte before a blank", "ok\r\n\xD6\x20x\r\n", "第 2 行第 1 列（第 5 字节）"_gbk},
      {"a lead byte at the very end", "ok\r\nab\xD6", "第 2 行第 3 列（第 7 字节）"_gbk},
      {"the byte 0x80", "\x80", "第 1 行第 1 列（第 1 字节）"_gbk},
      {"the byte 0xFF behind Chinese text", "\xD6\xD0\xCE\xC4\xFF\r\n", "第 1 行第 5 列（第 5 字节）"_gbk},
      {"a four-byte sequence cut short", "x\x81\x30\x81", "第 1 行第 2 列（第 2 字节）"_gbk},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(Path("bad.ov"), c.Bytes);
    StartWithTypedText();
    const size_t shown = Boxes().size();
    OpenByDialog(Path("bad.ov"));
    ASSERT_EQ(Boxes().size(), shown + 2);
    EXPECT_EQ(Boxes()[shown].Text, "文件已经修改，是否保存？"_gbk);
    EXPECT_EQ(Boxes()[shown + 1].Text,
              "文件 \""_gbk + Path("bad.ov") + "\" 的"_gbk + c.Where + "不是有效的 GBK 字符，文件没有打开，也没有改动。"_gbk);
    EXPECT_EQ(ReadFile(Path("bad.ov")), c.Bytes);
    EXPECT_EQ(Form->smOvrel->Text(), "kept\r\n");
    EXPECT_EQ(Form->FileName(), "");
    EXPECT_TRUE(Form->Modified());
    EXPECT_EQ(Form->Caption(), "*Ovrel PAD");
    AnswerBoxes({IDNO});  // the prompt when the window goes
    Form.reset();
  }
}

// One line of five megabytes, keywords, strings and Chinese text all the way and a comment at
// its end: opened, coloured to its last byte, shown, and saved back unchanged.
TEST_F(EditorBadInput, AFileOfOneFiveMegabyteLineOpensStylesAndSavesBack) {
  std::string text;
  while (text.size() < (5u << 20)) text += "int x = 1; s = \"中文\"; "_gbk;
  text += "# end\r\n";
  WriteFile(Path("long.ov"), text);
  Start();
  OpenByDialog(Path("long.ov"));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Form->smOvrel->LineCount(), 1);
  ShowAndPaint();
  StyleAll();
  const long length = Send(Sci::SCI_GETLENGTH);
  const long lineEnd = Send(Sci::SCI_GETLINEENDPOSITION, 0);
  EXPECT_EQ(Send(Sci::SCI_GETENDSTYLED), length);
  const int keyword = StyleAt(0), comment = StyleAt(lineEnd - 1);
  EXPECT_NE(keyword, 0);
  EXPECT_NE(comment, 0);
  EXPECT_NE(keyword, comment);
  // The last "int" of the line, just before the comment: "int x = 1; s = "中文"; # end".
  const long lastInt = lineEnd - static_cast<long>(std::string_view("int x = 1; s = \"\xE4\xB8\xAD\xE6\x96\x87\"; # end").size());
  EXPECT_EQ(StyleAt(lastInt), keyword);
  EXPECT_EQ(Form->smOvrel->Text(), text);
  Form->acFileSave->Execute();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_TRUE(ReadFile(Path("long.ov")) == text);
}

// A file the user may not read, or one in a folder the user may not enter: the Open command says
// so and changes nothing.
TEST_F(EditorBadInput, AFileThatCannotBeReadIsReportedAndNothingChanges) {
  std::filesystem::create_directory(Path("closed"));
  WriteFile(Path("locked.ov"), "x\r\n");
  WriteFile(Path("closed/inside.ov"), "y\r\n");
  ChangeMode(Path("locked.ov"), 0);
  ChangeMode(Path("closed"), 0600);
  TOwnerPermissions owner;
  for (const std::string& file : {Path("locked.ov"), Path("closed/inside.ov")}) {
    SCOPED_TRACE(file);
    if (CanRead(file)) GTEST_SKIP() << "this user reads " << file << " in spite of its permissions";
    StartWithTypedText();
    const size_t shown = Boxes().size();
    OpenByDialog(file);
    ASSERT_EQ(Boxes().size(), shown + 2);
    EXPECT_EQ(Boxes()[shown + 1].Text, "Cannot open file \"" + file + "\". Permission denied");
    EXPECT_EQ(Form->smOvrel->Text(), "kept\r\n");
    EXPECT_EQ(Form->FileName(), "");
    EXPECT_TRUE(Form->Modified());
    AnswerBoxes({IDNO});
    Form.reset();
  }
}

// A file that is read-only: the user is told, the file stays as it was, nothing is left beside
// it, and the document keeps its changes and stays modified.
TEST_F(EditorBadInput, SavingAReadOnlyFileKeepsTheFileAndTheChanges) {
  WriteFile(Path("ro.ov"), "old\r\n");
  Start(Path("ro.ov"));
  Form->smOvrel->SetSelText("new ");
  ChangeMode(Path("ro.ov"), 0444);
  const std::string listing = FolderListing(Dir());
  Form->acFileSave->Execute();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "文件“"_gbk + Path("ro.ov") + "”是只读的，没有保存。"_gbk);
  EXPECT_EQ(ReadFile(Path("ro.ov")), "old\r\n");
  EXPECT_EQ(FolderListing(Dir()), listing);
  EXPECT_EQ(Form->smOvrel->Text(), "new old\r\n");
  EXPECT_TRUE(Form->Modified());
}

// Saving a writable file in a folder where no file may be made: the file is written in place,
// and nothing else appears in the folder.
TEST_F(EditorBadInput, SavingIntoAReadOnlyFolderWritesTheFileInPlace) {
  std::filesystem::create_directory(Path("ro"));
  WriteFile(Path("ro/a.ov"), "old\r\n");
  Start(Path("ro/a.ov"));
  Form->smOvrel->SetSelText("new ");
  ChangeMode(Path("ro"), 0555);
  TOwnerPermissions owner;
  if (CanCreateIn(Path("ro"))) GTEST_SKIP() << "this user makes files in " << Path("ro") << " in spite of its permissions";
  Form->acFileSave->Execute();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadFile(Path("ro/a.ov")), "new old\r\n");
  EXPECT_EQ(FolderListing(Path("ro")), "a.ov\n");
  EXPECT_FALSE(Form->Modified());
}

// A disk that fills up while the new text is written (a file-size limit stands in for it): the
// user is told, the old file stays whole, the part written is removed, and the document keeps
// its changes and stays modified.
TEST_F(EditorBadInput, ASaveThatRunsOutOfSpaceKeepsTheOldFileAndTheChanges) {
  WriteFile(Path("a.ov"), "the old script\r\n");
  Start(Path("a.ov"));
  const std::string added(200000, 'x');
  Form->smOvrel->SetSelText(added);
  const std::string listing = FolderListing(Dir());
  {
    TFileSizeLimit full(64 * 1024);
    Form->acFileSave->Execute();
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "Stream write error: File too large");
  EXPECT_EQ(ReadFile(Path("a.ov")), "the old script\r\n");
  EXPECT_EQ(FolderListing(Dir()), listing);
  EXPECT_TRUE(Form->smOvrel->Text() == added + "the old script\r\n");
  EXPECT_TRUE(Form->Modified());
}

// The syntax check of a script nested a hundred thousand levels deep, in every construct that
// nests: the kernel reports its nesting limit, the editor shows the report and marks the place,
// and nothing else happens.
TEST_F(EditorBadInput, ASyntaxCheckOfAScriptNestedAHundredThousandLevelsDeepIsAnError) {
  constexpr int levels = 100000;
  struct TCase {
    const char* Name;
    std::string Text;
  } const cases[] = {
      {"parentheses", "int x = " + Repeat("(", levels) + "1" + Repeat(")", levels) + ";"},
      {"lists", "variant x = " + Repeat("[", levels) + Repeat("]", levels) + ";"},
      {"hashes", "variant x = " + Repeat("{1: ", levels) + "1" + Repeat("}", levels) + ";"},
      {"blocks", Repeat("{", levels) + Repeat("}", levels)},
      {"if statements", Repeat("if (1) ", levels) + "x = 1;"},
      {"while loops", Repeat("while (0) ", levels) + ";"},
      {"unary minus", "int x = " + Repeat("-", levels) + "1;"},
      {"not", "bool x = " + Repeat("!", levels) + "true;"},
      {"assignments", Repeat("x = ", levels) + "1;"},
      {"calls", "int f(int a) { return a; }\r\nint x = " + Repeat("f(", levels) + "1" + Repeat(")", levels) + ";"},
      {"indexes", "variant a = [0];\r\nvariant x = a" + Repeat("[a", levels) + Repeat("]", levels) + ";"},
      {"members", "variant a;\r\nvariant x = a" + Repeat(".b", levels) + ";"},
      {"sizeof", "int x = " + Repeat("sizeof(", levels) + "1" + Repeat(")", levels) + ";"},
      {"conversions", "int x = " + Repeat("int(", levels) + "1" + Repeat(")", levels) + ";"},
      {"new", "class C { C(variant a) { } }\r\nvariant x = " + Repeat("new C(", levels) + "1" + Repeat(")", levels) + ";"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Start();
    Form->smOvrel->SetText(c.Text);
    Form->acRunCheck->Execute();
    EXPECT_TRUE(Boxes().empty());
    int row = 0, col = 0, length = 0;
    ASSERT_EQ(std::sscanf(Form->LastError().c_str(), "[LimitError]: (page=..main.. row=%d col=%d errno=1201) %n", &row, &col,
                          &length),
              2)
        << Form->LastError();
    const std::string message = Form->LastError().substr(static_cast<size_t>(length));
    EXPECT_EQ(message, "nesting deeper than 200 levels");
    EXPECT_EQ(row, Form->smOvrel->LineCount());
    EXPECT_EQ(Form->ErrorLine(), row);
    EXPECT_EQ(Form->smOvrel->CaretY(), row);
    EXPECT_EQ(Form->smOvrel->CaretX(), col);
    EXPECT_EQ(Form->StatusBar1->PanelText(2), " " + Form->LastError());
    AnswerBoxes({IDNO});
    Form.reset();
  }
}

// A server page whose script block nests as deep: compiled in page mode, the same report.
TEST_F(EditorBadInput, ASyntaxCheckOfAServerPageNestedAHundredThousandLevelsDeepIsAnError) {
  WriteFile(Path("deep.ovp"), "<p>page</p>\r\n<% " + Repeat("{", 100000) + Repeat("}", 100000) + " %>\r\n");
  Start(Path("deep.ovp"));
  ASSERT_TRUE(Form->IsServerPage());
  Form->acRunCheck->Execute();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Form->LastError(), "[LimitError]: (page=..main.. row=2 col=204 errno=1201) nesting deeper than 200 levels");
  EXPECT_EQ(Form->ErrorLine(), 2);
}

}  // namespace
