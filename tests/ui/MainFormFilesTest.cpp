// The main window and the document's file: files in UTF-8 or with LF line ends, files that are
// not files or are too large, and a file that another program changes, replaces or removes
// while the document is open. The stand-in kernel library stands behind the window.

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "CodePage.h"
#include "SysUtils.h"
#include "TestKernel.h"
#include "UiTestSupport.h"
#include "WinApiUi.h"
#include "frmMain.h"

namespace {

class MainFormFiles : public TUiTest {
protected:
  void SetUp() override {
    TUiTest::SetUp();
    TestKernelReset();
  }
  void TearDown() override {
    if (Form) AnswerBoxes({IDNO});
    Form.reset();
    TUiTest::TearDown();
  }

  // The window on File; its own look at the disk every second is left out, so that each test
  // says when the window looks.
  TMainForm& Start(const std::string& file = "") {
    std::vector<std::string> params{Path("ovrelpad")};
    if (!file.empty()) params.push_back(file);
    Application->SetParams(params);
    Form = std::make_unique<TMainForm>(nullptr);
    Form->tmDisk->SetEnabled(false);
    return *Form;
  }
  QWidget* Editor() const { return Form->smOvrel->Handle(); }
  // Another program writes the file: a new file takes its place, as editors save.
  void ChangeOnDisk(const std::string& file, const std::string& bytes) {
    WriteFile(file + ".new", bytes);
    std::filesystem::rename(file + ".new", file);
  }

  std::unique_ptr<TMainForm> Form;
};

// ---- encodings and line ends ----

// A UTF-8 file opens as UTF-8 and goes back as UTF-8, mark and LF line ends kept; GBK stays GBK.
// The status bar's last panel says which.
TEST_F(MainFormFiles, FilesAreSavedBackInTheirOwnEncodingAndLineEnds) {
  struct TCase {
    const char* Name;
    std::string Bytes;
    const char* Shown;
    std::string Saved;  // after typing "x" at the start
  } const cases[] = {
      {"utf-8, LF", "// \xE4\xB8\xAD\xE6\x96\x87\n1;\n", " UTF-8  LF", "x// \xE4\xB8\xAD\xE6\x96\x87\n1;\n"},
      {"utf-8 with mark, CR LF", "\xEF\xBB\xBF\xE4\xB8\xAD\r\n", " UTF-8 BOM  CR LF", "\xEF\xBB\xBFx\xE4\xB8\xAD\r\n"},
      {"mark alone, ASCII", "\xEF\xBB\xBF" "a\n", " UTF-8 BOM  LF", "\xEF\xBB\xBFxa\n"},
      {"gbk, LF", "// 中文\n"_gbk, " GBK  LF", "x// 中文\n"_gbk},
      {"gbk, CR LF", "// 中文\r\n"_gbk, " GBK  CR LF", "x// 中文\r\n"_gbk},
      {"ascii, LF", "a\nb\n", " GBK  LF", "xa\nb\n"},
      {"mostly LF", "a\nb\nc\r\n", " GBK  LF", "xa\nb\nc\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(Path("f.ov"), c.Bytes);
    Start(Path("f.ov"));
    EXPECT_EQ(Form->StatusBar1->PanelText(3), c.Shown);
    QTest::keyClicks(Editor(), "x");
    Form->acFileSave->Execute();
    EXPECT_EQ(ReadFile(Path("f.ov")), c.Saved);
    Form.reset();
  }
  EXPECT_TRUE(Boxes().empty());
  Start();
  EXPECT_EQ(Form->StatusBar1->PanelText(3), " GBK  CR LF");
}

// The kernel gets GBK whatever the file holds.
TEST_F(MainFormFiles, TheSyntaxCheckOfAUtf8FileCompilesGbk) {
  WriteFile(Path("u.ov"), "println(\"\xE4\xB8\xAD\");\n");
  Start(Path("u.ov"));
  size_t before = TestKernelCalls().size();
  Form->acRunCheck->Execute();
  ASSERT_GT(TestKernelCalls().size(), before + 1);
  EXPECT_EQ(TestKernelCalls()[before + 1].Text, std::string("println(\"中\");\r\n"_gbk) + '\0');
}

// A UTF-8 file holds every character: no word about characters beyond GBK.
TEST_F(MainFormFiles, AUtf8FileKeepsCharactersBeyondGbkWithoutAWord) {
  const std::string emoji = "\xF0\x9F\x98\x80";
  WriteFile(Path("u.ov"), "// \xE4\xB8\xAD\n");
  Start(Path("u.ov"));
  Form->smOvrel->SetSelText(Utf8ToAnsi(emoji));
  Form->acFileSave->Execute();
  EXPECT_EQ(ReadFile(Path("u.ov")), emoji + "// \xE4\xB8\xAD\n");
  EXPECT_TRUE(Boxes().empty());
}

// ---- what cannot be opened ----

// Chosen in the Open dialog of an untitled window: the message, and the window is unchanged
// (the end-to-end tests name them on the command line).
TEST_F(MainFormFiles, WhatIsNotAFileIsRefusedWithAMessage) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(Path("dir"));
  struct TCase {
    std::string File;
    std::string Kind;
  } const cases[] = {{Path("fifo"), "管道"_gbk}, {Path("dir"), "文件夹"_gbk}, {"/dev/zero", "设备"_gbk}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string message = "“"_gbk + c.File + "”是"_gbk + c.Kind + "，不是普通文件，不能打开。"_gbk;
    Start();
    ChooseFiles({c.File});
    Form->acFileOpen->Execute();
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().Text, message);
    EXPECT_EQ(Form->FileName(), "");
    Form.reset();
  }
}

// A file far too large for the editor (here a sparse file of 300 MB) is refused before it is
// read, naming its size.
TEST_F(MainFormFiles, AFileTooLargeToEditIsRefusedWithItsSize) {
  WriteFile(Path("huge.ov"), "");
  ASSERT_EQ(truncate(Path("huge.ov").c_str(), 300ll << 20), 0);
  Start();
  QTest::keyClicks(Editor(), "kept");
  AnswerBoxes({IDNO});
  ChooseFiles({Path("huge.ov")});
  Form->acFileOpen->Execute();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].Text, "文件“"_gbk + Path("huge.ov") + "”有 300 MB（314572800 字节），太大，不能打开：最大 256 MB。"_gbk);
  EXPECT_EQ(Form->smOvrel->Text(), "kept\r\n");
  EXPECT_EQ(Form->FileName(), "");
}

// ---- the file changed on disk ----

TEST_F(MainFormFiles, AnUnmodifiedDocumentIsLoadedAgainWhenItsFileChanges) {
  WriteFile(Path("a.ov"), "one\r\ntwo\r\nthree\r\n");
  Start(Path("a.ov"));
  Form->smOvrel->SetCaretXY(1, 3);
  Form->CheckDiskFile();
  EXPECT_EQ(Form->StatusBar1->PanelText(2), "");
  ChangeOnDisk(Path("a.ov"), "ONE\nTWO\nTHREE\nFOUR\n");
  Form->CheckDiskFile();
  EXPECT_EQ(Form->smOvrel->Text(), "ONE\r\nTWO\r\nTHREE\r\nFOUR\r\n");
  EXPECT_FALSE(Form->Modified());
  EXPECT_EQ(Form->smOvrel->CaretY(), 3);
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " 文件已被其他程序修改，已重新载入。"_gbk);
  EXPECT_EQ(Form->StatusBar1->PanelText(3), " GBK  LF");
  EXPECT_TRUE(Boxes().empty());
}

// A file that changed into bytes the editor cannot take (neither GBK nor UTF-8): the failure
// reaches the window's handler, which shows it; the editor keeps its text, marked modified since
// it now differs from the file, and does not fail again for the same file.
TEST_F(MainFormFiles, AFileChangedIntoBytesTheEditorCannotTakeLeavesTheTextModified) {
  WriteFile(Path("a.ov"), "text\r\n");
  Start(Path("a.ov"));
  ChangeOnDisk(Path("a.ov"), "\x80\x80\r\n");
  EXPECT_THROW(Form->CheckDiskFile(), ECodePageError);
  EXPECT_EQ(Form->smOvrel->Text(), "text\r\n");
  EXPECT_TRUE(Form->Modified());
  EXPECT_NO_THROW(Form->CheckDiskFile());
  EXPECT_TRUE(Boxes().empty());
}

// Written again with the same bytes, or only touched: nothing happens, also to a modified
// document.
TEST_F(MainFormFiles, AFileWrittenWithTheSameBytesChangesNothing) {
  WriteFile(Path("a.ov"), "same\r\n");
  Start(Path("a.ov"));
  QTest::keyClicks(Editor(), "mine ");
  ChangeOnDisk(Path("a.ov"), "same\r\n");
  Form->CheckDiskFile();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Form->smOvrel->Text(), "mine same\r\n");
  Form->acFileSave->Execute();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ReadFile(Path("a.ov")), "mine same\r\n");
}

// A modified document asks: Yes loads the file again, No keeps the editor's text, and a later
// save writes it without asking again.
TEST_F(MainFormFiles, AModifiedDocumentAsksWhetherToLoadTheChangedFile) {
  for (int answer : {IDYES, IDNO}) {
    SCOPED_TRACE(answer);
    WriteFile(Path("a.ov"), "old\r\n");
    Start(Path("a.ov"));
    QTest::keyClicks(Editor(), "mine ");
    ChangeOnDisk(Path("a.ov"), "theirs\r\n");
    const size_t shown = Boxes().size();
    AnswerBoxes({answer});
    Form->CheckDiskFile();
    ASSERT_EQ(Boxes().size(), shown + 1);
    EXPECT_EQ(Boxes()[shown].Caption, "请确认"_gbk);
    EXPECT_EQ(Boxes()[shown].Flags, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    EXPECT_NE(Boxes()[shown].Text.find("文件“"_gbk + Path("a.ov") + "”已被其他程序修改。"_gbk), std::string::npos);
    Form->CheckDiskFile();
    EXPECT_EQ(Boxes().size(), shown + 1) << "asked twice";
    if (answer == IDYES) {
      EXPECT_EQ(Form->smOvrel->Text(), "theirs\r\n");
      EXPECT_FALSE(Form->Modified());
    } else {
      EXPECT_EQ(Form->smOvrel->Text(), "mine old\r\n");
      EXPECT_TRUE(Form->Modified());
      Form->acFileSave->Execute();
      EXPECT_EQ(Boxes().size(), shown + 1);
      EXPECT_EQ(ReadFile(Path("a.ov")), "mine old\r\n");
    }
    Form.reset();
  }
}

// A change on disk that the window has not looked at yet: the save asks first, and No keeps the
// file and the document as they are.
TEST_F(MainFormFiles, ASaveAsksBeforeOverwritingAChangeMadeOnDisk) {
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    WriteFile(Path("a.ov"), "old\r\n");
    Start(Path("a.ov"));
    QTest::keyClicks(Editor(), "mine ");
    ChangeOnDisk(Path("a.ov"), "theirs\r\n");
    const size_t shown = Boxes().size();
    AnswerBoxes({answer});
    Form->acFileSave->Execute();
    ASSERT_EQ(Boxes().size(), shown + 1);
    EXPECT_EQ(Boxes()[shown].Text, "文件“"_gbk + Path("a.ov") + "”在载入或上次保存之后已被其他程序修改。保存将覆盖那些修改，仍要保存吗？"_gbk);
    EXPECT_EQ(ReadFile(Path("a.ov")), answer == IDYES ? "mine old\r\n" : "theirs\r\n");
    EXPECT_EQ(Form->Modified(), answer == IDNO);
    Form.reset();
  }
}

// A file deleted or moved away: the text stays, marked modified, the user is told once, and a
// save writes the file again.
TEST_F(MainFormFiles, AFileGoneFromDiskLeavesTheDocumentModified) {
  WriteFile(Path("a.ov"), "text\r\n");
  Start(Path("a.ov"));
  std::filesystem::rename(Path("a.ov"), Path("moved.ov"));
  Form->CheckDiskFile();
  Form->CheckDiskFile();
  ASSERT_EQ(Boxes().size(), 1u);
  const std::string told = "文件“"_gbk + Path("a.ov") + "”已从磁盘上删除或移走。编辑器中的文本还在，保存会重新写出这个文件。"_gbk;
  EXPECT_EQ(Boxes()[0].Text, told);
  EXPECT_EQ(Boxes()[0].Caption, "请注意"_gbk);
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " " + told);
  EXPECT_TRUE(Form->Modified());
  EXPECT_EQ(Form->Caption(), "*Ovrel PAD - [" + Path("a.ov") + "]");
  EXPECT_EQ(Form->smOvrel->Text(), "text\r\n");
  Form->acFileSave->Execute();
  EXPECT_EQ(ReadFile(Path("a.ov")), "text\r\n");
  EXPECT_FALSE(Form->Modified());
  EXPECT_EQ(Boxes().size(), 1u);
}

// The window looks at the disk each time it becomes active, and on its timer while it is.
TEST_F(MainFormFiles, TheWindowLooksWhenItBecomesActiveAndWhileItIs) {
  WriteFile(Path("a.ov"), "one\r\n");
  Start(Path("a.ov"));
  Form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Window()));
  ProcessEvents();
  ChangeOnDisk(Path("a.ov"), "two\r\n");
  Form->tmDisk->SetInterval(20);
  Form->tmDisk->SetEnabled(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Form->smOvrel->Text() == "two\r\n"; }, 10000));
}

}  // namespace
