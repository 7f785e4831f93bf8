// The main window on real widgets, with the stand-in kernel library, which records every command
// and lets a test answer them: start, files, run commands, edit, find and replace.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "SysUtils.h"
#include "TestKernel.h"
#include "UiTestSupport.h"
#include "WinApi.h"
#include "WinApiUi.h"
#include "frmMain.h"
#include "ovru.h"
#include "synOvrel.h"
#include "CodePage.h"

namespace {

using Sci = QsciScintillaBase;

class MainFormTest : public TUiTest {
protected:
  void SetUp() override {
    TUiTest::SetUp();
    TestKernelReset();
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    Form.reset();
    TUiTest::TearDown();
  }

  // argv[0] is always Path("ovrelpad"), so the program's folder is the test folder unless
  // SetExeName overrides it. Assigning a new form destroys the old one only after the new one is
  // built, which is why tests that need the old window gone call Form.reset() first.
  TMainForm& Start(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), Path("ovrelpad"));
    Application->SetParams(arguments);
    Form = std::make_unique<TMainForm>(nullptr);
    return *Form;
  }
  void ShowAndActivate() {
    Form->Show();
    // A failed ASSERT here leaves only this helper, not the calling test. ProcessEvents then lets
    // the focus and paint events from activation run before the test checks the status bar.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Window()));
    ProcessEvents();
  }
  // The editor handle is the QsciScintillaBase widget itself, so Send can pass raw SCI_ messages
  // that the wrapper does not expose.
  QWidget* Editor() const { return Form->smOvrel->Handle(); }
  long Send(unsigned message, unsigned long wParam = 0, long lParam = 0) const {
    return static_cast<Sci*>(Editor())->SendScintilla(message, wParam, lParam);
  }
  // SCI_MARKERGET returns a bit mask of the markers on a 0-based line, and bit 24 is the error
  // marker. A compile error at row 2 shows as ErrorLine 3 and as LineMarked(2).
  bool LineMarked(int Line) const { return (Send(Sci::SCI_MARKERGET, static_cast<unsigned long>(Line)) >> 24) & 1; }
  // A test takes TestKernelCalls().size() before an action and passes it as from, so the list
  // holds only the commands that action caused.
  std::vector<uint32_t> Commands(size_t from = 0) const {
    std::vector<uint32_t> list;
    const std::vector<TTestKernelCall>& calls = TestKernelCalls();
    for (size_t i = from; i < calls.size(); ++i) list.push_back(calls[i].Block.Command);
    return list;
  }
  // The next compile reports an error in Page at the 0-based Row and Col.
  void CompileFails(const char* page, int row, int col) {
    // The handler runs later, when the form compiles, so page, row and col are captured by value.
    // Every command other than the two compile commands is left to the default behaviour.
    TestKernelSetHandler([=](KernelBlock& Block) {
      if (Block.Command != kcCompileScript && Block.Command != kcCompilePage) return;
      KernelError& error = TestKernelError(Block.Engine);
      error.ErrorNo = 1101;
      std::strcpy(error.Name, "SyntaxError");
      // The message is stored in GBK, the encoding the form reads from the kernel.
      std::strcpy(error.Message, "缺少分号"_gbk.c_str());
      std::strcpy(error.Page, page);
      error.Row = row;
      error.Col = col;
    });
  }
  void ClickFindNext(TFindDialog* dialog) {
    dialog->Handle()->findChild<QPushButton*>(QStringLiteral("FindNext"))->click();
  }

  // Owned by the fixture and empty until Start, so every helper that uses Form needs Start first.
  std::unique_ptr<TMainForm> Form;
};

TEST_F(MainFormTest, StartsUntitledWithoutAFile) {
  Start();
  EXPECT_EQ(Form->Caption(), "Ovrel PAD");
  EXPECT_EQ(Application->Title(), "Ovrel PAD");
  EXPECT_EQ(Form->FileName(), "");
  // A fresh window has no file, empty text, and the plain-script highlighter rather than the
  // server-page one.
  EXPECT_EQ(Form->smOvrel->Text(), "");
  EXPECT_FALSE(Form->Modified());
  EXPECT_FALSE(Form->Highlighter()->IsOvp());
  // Building the window registers an engine and asks for the keyword list, and these are the only
  // two kernel commands sent before it is shown.
  EXPECT_EQ(Commands(), (std::vector<uint32_t>{kcRegisterEngine, kcKeywords}));
  ShowAndActivate();
  // Panel 1 holds line and column, 1-based, padded to the fixed width shown.
  EXPECT_EQ(Form->StatusBar1->PanelText(1), "    1,  1 ");
  EXPECT_EQ(Form->StatusBar1->PanelText(0), "");
  // The kernel gets the window first; the built-in list for completion is read after it.
  const std::vector<TTestKernelCall>& calls = TestKernelCalls();
  auto setWindow = std::find_if(calls.begin(), calls.end(), [](const TTestKernelCall& c) { return c.Block.Command == kcSetWindow; });
  ASSERT_NE(setWindow, calls.end());
  // Index 2 means kcSetWindow comes right after the two start-up commands.
  EXPECT_EQ(setWindow - calls.begin(), 2);
  uintptr_t window = setWindow->Block.Args[0].Word;  // packed: copied before use
  EXPECT_EQ(window, Application->Handle());
}

// The scratch name carries the window's id and a random part, so that no one can plant a file
// under it in advance.
TEST_F(MainFormTest, ScratchNameAndRunnerComeFromTheProgramsFolder) {
  Start();
  // The name is "ovrelpad_" (9), then 8 hex digits of the window id, then "_" and 6 random
  // characters, which makes 24 in all. The first 18 characters are therefore fixed by the id.
  std::string name = ExtractFileName(Form->TempFile());
  EXPECT_EQ(ExtractFilePath(Form->TempFile()), Dir() + "/");
  ASSERT_EQ(name.size(), std::string("ovrelpad_").size() + 8 + 7);
  // The handle is masked to its low 32 bits so that it always gives exactly 8 hex digits.
  EXPECT_EQ(name.substr(0, 18), "ovrelpad_" + IntToHex(Form->Handle() & 0xFFFFFFFFu, 8) + "_");
  // A lock file beside the scratch name holds it for this window.
  EXPECT_TRUE(FileExists(Form->TempFile() + ".lock"));
  // The runner is empty because no ovrel_con exists in the folder yet, and the Run action is
  // hidden as a result.
  EXPECT_EQ(Form->Runner(), "");
  EXPECT_FALSE(Form->acRunRun->Visible());
  Form.reset();
  // Both names exist, and the runner found is ovrel_con, not ovrelcon.
  WriteFile(Path("ovrelcon"), "");
  WriteFile(Path("ovrel_con"), "");
  Start();
  EXPECT_EQ(Form->Runner(), Path("ovrel_con"));
  EXPECT_TRUE(Form->acRunRun->Visible());
}

// A program folder that cannot take files, or that other users may write to, sends the scratch
// copy to the user's runtime folder; the interpreter and the manual are still looked for beside
// the program.
TEST_F(MainFormTest, ScratchGoesToTheRuntimeFolderWhenTheProgramsFolderIsNotPrivate) {
  // Mode 01777 makes the folder writable by everyone with the sticky bit set, which counts as not
  // private.
  std::filesystem::create_directory(Path("shared"));
  chmod(Path("shared").c_str(), 01777);
  for (const std::string& program : {Path("shared/ovrelpad"), std::string("/nonexistent-ovrelpad-folder/ovrelpad")}) {
    SCOPED_TRACE(program);
    // The exe name, not argv[0], decides the program's folder here. The second path cannot be
    // created at all.
    Application->SetExeName(program);
    Start();
    EXPECT_EQ(ExtractFilePath(Form->TempFile()), UserRuntimeDir());
    Form.reset();
  }
  // Neither the scratch file nor its lock was left in the shared folder.
  EXPECT_TRUE(std::filesystem::is_empty(Path("shared")));
  Start();
  // AppDir still follows the last exe name, so the interpreter and the manual are looked for
  // beside it even when the scratch file is not.
  EXPECT_EQ(Form->AppDir(), "/nonexistent-ovrelpad-folder/");
}

TEST_F(MainFormTest, StartsWithAGbkFileOfChineseText) {
  const std::string text = "// 中文注释\r\nint 变量 = 1;\r\n"_gbk;
  // The file holds GBK bytes with CRLF line ends, and it must load byte for byte.
  WriteFile(Path("示例.ov"_gbk), text);
  Start({Path("示例.ov"_gbk)});
  EXPECT_EQ(Form->smOvrel->Text(), text);
  EXPECT_EQ(Form->FileName(), Path("示例.ov"_gbk));
  // The caption shows the full path, while the application title shows only the file name.
  EXPECT_EQ(Form->Caption(), "Ovrel PAD - [" + PathToAnsi(Path("示例.ov"_gbk)) + "]");
  EXPECT_EQ(Application->Title(), "Ovrelpad - [" + PathToAnsi("示例.ov"_gbk) + "]");
  EXPECT_FALSE(Form->Modified());
  EXPECT_FALSE(Form->Highlighter()->IsOvp());
}

TEST_F(MainFormTest, AnOvpFileIsAServerPage) {
  WriteFile(Path("p.ovp"), "<% x %>\r\n");
  Start({Path("p.ovp")});
  EXPECT_TRUE(Form->IsServerPage());
  EXPECT_TRUE(Form->Highlighter()->IsOvp());
}

TEST_F(MainFormTest, OpenIntoAModifiedUntitledWindow) {
  WriteFile(Path("b.ov"), "b\r\n");
  Start();
  QTest::keyClicks(Editor(), "x");
  ASSERT_TRUE(Form->Modified());
  // Yes, then the save dialog is cancelled: nothing opens.
  ChooseFiles({Path("b.ov"), ""});
  AnswerBoxes({IDYES});
  Form->acFileOpen->Execute();
  EXPECT_EQ(Form->FileName(), "");
  EXPECT_EQ(Form->smOvrel->Text(), "x\r\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "文件已经修改，是否保存？"_gbk);
  // Two dialogs were shown: the open dialog, then the save dialog.
  EXPECT_EQ(DialogsShown(), 2);
  // No: the chosen file is loaded into this window.
  ChooseFiles({Path("b.ov")});
  AnswerBoxes({IDNO});
  Form->acFileOpen->Execute();
  EXPECT_EQ(Form->FileName(), Path("b.ov"));
  EXPECT_EQ(Form->smOvrel->Text(), "b\r\n");
  EXPECT_FALSE(Form->Modified());
  EXPECT_EQ(Form->Caption(), "Ovrel PAD - [" + Path("b.ov") + "]");
  // An untitled window loads the chosen file itself instead of starting another process.
  EXPECT_TRUE(Started().empty());
}

// The window's own file, by whatever path (a link, another hard link), is recognised and nothing
// happens; any other file, also one whose name differs only in letter case, opens in another
// process.
TEST_F(MainFormTest, OpenFromANamedWindowStartsAnotherProcess) {
  WriteFile(Path("a.ov"), "a\r\n");
  WriteFile(Path("A.OV"), "other\r\n");
  WriteFile(Path("b.ov"), "b\r\n");
  std::filesystem::create_directory(Path("sub"));
  std::filesystem::create_symlink(Path("a.ov"), Path("sub/link.ov"));
  std::filesystem::create_hard_link(Path("a.ov"), Path("hard.ov"));
  Start({Path("a.ov")});
  // Each of the three paths leads to the window's own file, through "..", a symbolic link and a
  // hard link, so none of them starts a process.
  ChooseFiles({Path("sub/../a.ov"), Path("sub/link.ov"), Path("hard.ov")});
  for (int i = 0; i < 3; ++i) Form->acFileOpen->Execute();
  EXPECT_TRUE(Started().empty());
  // A.OV is a separate file on this file system, so it is not the window's own file even though
  // the names differ only in letter case.
  ChooseFiles({Path("A.OV"), Path("b.ov")});
  Form->acFileOpen->Execute();
  Form->acFileOpen->Execute();
  ASSERT_EQ(Started().size(), 2u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{Path("ovrelpad"), Path("A.OV")}));
  EXPECT_EQ(Started()[1], (std::vector<std::string>{Path("ovrelpad"), Path("b.ov")}));
  EXPECT_EQ(Form->FileName(), Path("a.ov"));
  EXPECT_EQ(Form->smOvrel->Text(), "a\r\n");
}

TEST_F(MainFormTest, NewStartsTheProgramAlone) {
  Start();
  Form->acFileNew->Execute();
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{Path("ovrelpad")}));
}

TEST_F(MainFormTest, SavingAnUntitledDocumentNamesItAndSetsTheMode) {
  struct Row {
    const char* Name;
    bool Page;
  };
  // The mode follows the last extension with letter case ignored: page.HTML becomes a server page,
  // while a.b.ov stays a script.
  for (const Row r : {Row{"page.HTML", true}, Row{"a.b.ov", false}}) {
    SCOPED_TRACE(r.Name);
    Start();
    QTest::keyClicks(Editor(), "abc");
    QTest::keyClick(Editor(), Qt::Key_Return);
    ChooseFiles({Path(r.Name)});
    Form->acFileSave->Execute();
    EXPECT_EQ(Form->FileName(), Path(r.Name));
    EXPECT_EQ(Form->Highlighter()->IsOvp(), r.Page);
    EXPECT_FALSE(Form->Modified());
    EXPECT_EQ(ReadFile(Path(r.Name)), "abc\r\n");
    EXPECT_EQ(Form->Caption(), "Ovrel PAD - [" + Path(r.Name) + "]");
  }
}

TEST_F(MainFormTest, SavingWithTheDialogCancelledKeepsTheDocumentUntitled) {
  Start();
  QTest::keyClicks(Editor(), "abc");
  ChooseFiles({""});
  Form->acFileSave->Execute();
  EXPECT_EQ(Form->FileName(), "");
  EXPECT_TRUE(Form->Modified());
}

TEST_F(MainFormTest, SavingACharacterOutsideGbkKeepsItAndSaysSo) {
  WriteFile(Path("a.ov"), "");
  Start({Path("a.ov")});
  Form->smOvrel->SetSelText("x\x94\x39\xFC\x36");
  Form->acFileSave->Execute();
  EXPECT_EQ(ReadFile(Path("a.ov")), "x\x94\x39\xFC\x36\r\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Caption, "请注意"_gbk);
  EXPECT_EQ(Boxes()[0].Text, "第 1 行第 2 列有 GBK 字符集以外的字符。文件已保存，这些字符按 GB18030 编码（每个四个字节）保存。"_gbk);
}

TEST_F(MainFormTest, CtrlXClosesTheWindowInsteadOfCutting) {
  Start();
  // SetText counts as a change, so the close later asks whether to save.
  Form->smOvrel->SetText("abc\r\n");
  ShowAndActivate();
  QTest::keyClick(Editor(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(Form->smOvrel->SelAvail());
  // Undo is pressed only to show that it does not disturb the selection or the close.
  QTest::keyClick(Editor(), Qt::Key_Z, Qt::ControlModifier);  // Undo: nothing to undo yet
  AnswerBoxes({IDNO});
  // Ctrl+X is bound to closing the window. The answer No closes it without saving, and the
  // selected text is not cut.
  QTest::keyClick(Editor(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_FALSE(Form->Visible());
  EXPECT_EQ(Form->smOvrel->Text(), "abc\r\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "文件已经修改，是否保存？"_gbk);
}

TEST_F(MainFormTest, ClosingDeletesTheScratchFilesWithAnyExtension) {
  Start();
  std::string scratch = Form->TempFile();
  // The scratch name matches itself and any extension, however many dots it has. The unrelated
  // file must survive the close.
  for (const std::string& file : {scratch, scratch + ".bak", scratch + ".a.b", Path("other")}) WriteFile(file, "x");
  ShowAndActivate();
  Form->Close();
  EXPECT_FALSE(FileExists(scratch));
  EXPECT_FALSE(FileExists(scratch + ".bak"));
  EXPECT_FALSE(FileExists(scratch + ".a.b"));
  EXPECT_TRUE(FileExists(Path("other")));
  // An unmodified document closes without asking.
  EXPECT_TRUE(Boxes().empty());
}

// Cancel in the save prompt (also Esc or the box's close button, which the box answers as
// Cancel), or Yes followed by a cancelled save dialog: the window stays with its text, still
// modified, and its scratch files stay too.
TEST_F(MainFormTest, ClosingIsCancelledByCancelOrACancelledSaveDialog) {
  struct TCase {
    const char* Name;
    std::vector<int> Answers;
    int Dialogs;
  } const cases[] = {{"cancel", {IDCANCEL}, 0}, {"no box could be shown", {0}, 0}, {"save dialog cancelled", {IDYES}, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Start();
    ShowAndActivate();
    QTest::keyClicks(Editor(), "kept");
    WriteFile(Form->TempFile() + ".ov", "scratch");
    const int dialogsBefore = DialogsShown();
    AnswerBoxes(c.Answers);
    ChooseFiles({""});
    Form->Close();
    EXPECT_TRUE(Form->Visible());
    EXPECT_EQ(Form->smOvrel->Text(), "kept\r\n");
    EXPECT_TRUE(Form->Modified());
    // An untitled modified document shows just the star and the program name.
    EXPECT_EQ(Form->Caption(), "*Ovrel PAD");
    EXPECT_EQ(DialogsShown() - dialogsBefore, c.Dialogs);
    EXPECT_TRUE(FileExists(Form->TempFile() + ".ov"));
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes().back().Text, "文件已经修改，是否保存？"_gbk);
    EXPECT_EQ(Boxes().back().Flags, MB_YESNOCANCEL | MB_ICONQUESTION);
    // The second close, answered No, really closes the window and removes the scratch copy.
    AnswerBoxes({IDNO});
    Form->Close();
    EXPECT_FALSE(Form->Visible());
    EXPECT_FALSE(FileExists(Form->TempFile() + ".ov"));
    Form.reset();
  }
}

// The caption marks a modified document with a star; saving takes the star away.
TEST_F(MainFormTest, TheCaptionShowsWhetherTheDocumentIsModified) {
  WriteFile(Path("a.ov"), "a\r\n");
  Start({Path("a.ov")});
  const std::string clean = "Ovrel PAD - [" + Path("a.ov") + "]";
  EXPECT_EQ(Form->Caption(), clean);
  QTest::keyClicks(Editor(), "x");
  EXPECT_EQ(Form->Caption(), "*" + clean);
  // The application title carries only the file name, without the star.
  EXPECT_EQ(Application->Title(), "Ovrelpad - [a.ov]");
  Form->acFileSave->Execute();
  EXPECT_EQ(Form->Caption(), clean);
  Form->acEditUndo->Execute();
  // Undo after a save makes the text differ from the saved file again, so the star comes back.
  EXPECT_EQ(Form->Caption(), "*" + clean);
}

// A save that fails while the window closes shows its message and keeps the window, so the
// text is not lost with it.
TEST_F(MainFormTest, AFailedSaveAtCloseKeepsTheWindowOpen) {
  std::filesystem::create_directory(Path("sub"));
  WriteFile(Path("sub/a.ov"), "a\r\n");
  Start({Path("sub/a.ov")});
  ShowAndActivate();
  QTest::keyClicks(Editor(), "x");
  // Removing the folder makes the save at close fail. The queued answers are Yes to the prompt,
  // then OK to the error box.
  std::filesystem::remove_all(Path("sub"));
  AnswerBoxes({IDYES, IDOK});
  Form->Close();
  EXPECT_TRUE(Form->Visible());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].Text, "Cannot create file \"" + Path("sub/a.ov") + "\". No such file or directory");
}

TEST_F(MainFormTest, SyntaxErrorMovesTheCaretAndMarksTheLineUntilTheNextEdit) {
  Start();
  Form->smOvrel->SetText("a;\r\nb;\r\nline three\r\nd;\r\n");
  ShowAndActivate();
  // "..main.." names the document itself, and row 2, col 6 are 0-based.
  CompileFails("..main..", 2, 6);
  size_t before = TestKernelCalls().size();
  QTest::keyClick(Editor(), Qt::Key_F9, Qt::ControlModifier);
  // The engine is cleared before and after every compile.
  EXPECT_EQ(Commands(before), (std::vector<uint32_t>{kcClear, kcCompileScript, kcClear}));
  // The length of 25 includes the literal's terminating NUL, so the script goes to the kernel with
  // a trailing zero byte after its 24 characters.
  EXPECT_EQ(TestKernelCalls()[before + 1].Text, std::string("a;\r\nb;\r\nline three\r\nd;\r\n", 25));
  EXPECT_EQ(Form->smOvrel->CaretY(), 3);
  EXPECT_EQ(Form->smOvrel->CaretX(), 7);
  EXPECT_EQ(Form->StatusBar1->PanelText(1), "    3,  7 ");
  EXPECT_EQ(Form->ErrorLine(), 3);
  EXPECT_FALSE(Form->LastError().empty());
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " " + Form->LastError());
  EXPECT_TRUE(LineMarked(2));
  EXPECT_FALSE(LineMarked(1));
  // Any edit drops the error line and its marker, but the message stays in the status bar.
  QTest::keyClicks(Editor(), "x");
  EXPECT_EQ(Form->ErrorLine(), 0);
  EXPECT_FALSE(LineMarked(2));
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " " + Form->LastError());
}

TEST_F(MainFormTest, AnErrorInAnIncludedPageOnlyShowsInTheStatusBar) {
  WriteFile(Path("p.ovp"), "<% include x %>\r\nsecond\r\n");
  Start({Path("p.ovp")});
  CompileFails("lib.ov", 0, 3);
  Form->acRunCheck->Execute();
  // A server page compiles with kcCompilePage, and the last command is the clear that follows it.
  EXPECT_EQ(Commands()[Commands().size() - 2], kcCompilePage);
  // The error lies in another file, so the caret stays at 1,1 and no line is marked.
  EXPECT_EQ(Form->smOvrel->CaretY(), 1);
  EXPECT_EQ(Form->smOvrel->CaretX(), 1);
  EXPECT_EQ(Form->ErrorLine(), 0);
  EXPECT_FALSE(LineMarked(0));
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " " + Form->LastError());
  EXPECT_NE(Form->LastError().find("lib.ov"), std::string::npos);
}

TEST_F(MainFormTest, AKernelFailureDuringTheCheckIsShownAndTheEngineCleared) {
  Start();
  TestKernelSetHandler([](KernelBlock& Block) {
    if (Block.Command != kcCompileScript) return;
    // ErrorFlag reports a failure of the kernel itself rather than a script error.
    Block.ErrorFlag = 1;
    std::strcpy(Block.ErrorMessage, "kernel is tired");
  });
  size_t before = TestKernelCalls().size();
  Form->acRunCheck->Execute();
  EXPECT_EQ(Commands(before), (std::vector<uint32_t>{kcClear, kcCompileScript, kcClear}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "kernel is tired");
  // A kernel failure is shown only in a box. It leaves no script error in the status bar.
  EXPECT_EQ(Form->StatusBar1->PanelText(2), "");
  EXPECT_EQ(Form->LastError(), "");
}

// A saved document runs itself; a modified one runs from a scratch copy that the interpreter is
// told stands for the document. Either way the interpreter runs in the document's folder.
TEST_F(MainFormTest, RunPassesTheDocumentOrAScratchCopyStandingForIt) {
  WriteFile(Path("ovrel"), "");
  std::filesystem::create_directory(Path("work"));
  WriteFile(Path("work/a.ovp"), "page\r\n");
  Start({Path("work/a.ovp")});
  Form->acRunRun->Execute();
  QTest::keyClicks(Editor(), "x");
  Form->acRunRun->Execute();
  ASSERT_EQ(Started().size(), 2u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{Path("ovrel"), Path("work/a.ovp")}));
  // Once modified, the document runs from the scratch copy, and --document names the file it
  // stands for. For this page the scratch name has no extension.
  EXPECT_EQ(Started()[1], (std::vector<std::string>{Path("ovrel"), "--document=" + Path("work/a.ovp"), Form->TempFile()}));
  // Both runs start in the document's folder, with its trailing slash.
  EXPECT_EQ(StartedIn(), (std::vector<std::string>{Path("work/"), Path("work/")}));
  EXPECT_EQ(ReadFile(Form->TempFile()), "xpage\r\n");
  // Running from the scratch copy leaves the document on disk untouched and still modified.
  EXPECT_EQ(ReadFile(Path("work/a.ovp")), "page\r\n");
  EXPECT_TRUE(Form->Modified());
  struct stat st {};
  ASSERT_EQ(stat(Form->TempFile().c_str(), &st), 0);
  // The scratch copy is readable and writable only by its owner.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// An untitled document has no folder: the interpreter runs in the editor's, where the syntax
// check looks for includes too, and the empty document name makes it a plain script.
TEST_F(MainFormTest, RunOfAnUntitledDocumentStandsForNoFile) {
  WriteFile(Path("ovrel"), "");
  Start();
  QTest::keyClicks(Editor(), "println(1);");
  Form->acRunRun->Execute();
  ASSERT_EQ(Started().size(), 1u);
  // An empty --document value together with an .ov scratch name runs the text as a plain script.
  EXPECT_EQ(Started()[0], (std::vector<std::string>{Path("ovrel"), "--document=", Form->TempFile() + ".ov"}));
  // An empty working folder means the process starts in the editor's own folder.
  EXPECT_EQ(StartedIn(), (std::vector<std::string>{""}));
  EXPECT_EQ(ReadFile(Form->TempFile() + ".ov"), "println(1);\r\n");
  ShowAndActivate();
  AnswerBoxes({IDNO});
  Form->Close();
  // Closing removes both the scratch copy and the lock that holds its name.
  EXPECT_FALSE(FileExists(Form->TempFile() + ".ov"));
  EXPECT_FALSE(FileExists(Form->TempFile() + ".lock"));
}

// The kernel reads GBK: a saved UTF-8 document runs from a GBK scratch copy too.
TEST_F(MainFormTest, RunOfAUtf8DocumentGoesThroughAGbkCopy) {
  WriteFile(Path("ovrel"), "");
  // The file is UTF-8 with an LF line end.
  WriteFile(Path("u.ov"), "println(\"\xE4\xB8\xAD\");\n");
  Start({Path("u.ov")});
  Form->acRunRun->Execute();
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{Path("ovrel"), "--document=" + Path("u.ov"), Form->TempFile() + ".ov"}));
  // The scratch copy holds the same text in GBK, with the LF turned into CRLF.
  EXPECT_EQ(ReadFile(Form->TempFile() + ".ov"), "println(\"中\");\r\n"_gbk);
}

// Without a desktop (the test platform has none) xdg-open is asked; when it cannot be started,
// or the manual is missing, a box gives the manual's path.
TEST_F(MainFormTest, HelpOpensTheManualBesideTheProgramOrSaysWhereItIs) {
  Start();
  const std::string manual = Path("docs/documents/index.htm");
  Form->acHelpLocal->Execute();
  // Without the manual no program is started, and a box gives the expected path instead.
  EXPECT_TRUE(Started().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "找不到参考手册，它应该在：\n"_gbk + manual);
  std::filesystem::create_directories(Path("docs/documents"));
  WriteFile(manual, "<html></html>");
  Form->acHelpLocal->Execute();
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{"xdg-open", manual}));
  // A successful hand-off to xdg-open shows no box.
  EXPECT_EQ(Boxes().size(), 1u);
  // From here on, every start of a program fails.
  FailStarts();
  Form->acHelpLocal->Execute();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].Text, "没有可以打开参考手册的程序。请用浏览器打开：\n"_gbk + manual);
  EXPECT_EQ(Boxes()[1].Caption, "请注意"_gbk);
}

TEST_F(MainFormTest, FindHonoursWholeWordWithoutCaseAndDoesNotWrap) {
  Start();
  Form->smOvrel->SetText("Foo foobar FOO\r\n");
  Form->acEditFind->Execute();
  Form->dlgFind->SetFindText("foo");
  Form->dlgFind->Handle()->findChild<QCheckBox*>(QStringLiteral("WholeWord"))->setChecked(true);
  // Whole word skips "foobar", and case is ignored, so "Foo" matches first and "FOO" next.
  ClickFindNext(Form->dlgFind);
  EXPECT_EQ(Form->smOvrel->SelText(), "Foo");
  ClickFindNext(Form->dlgFind);
  EXPECT_EQ(Form->smOvrel->SelText(), "FOO");
  EXPECT_TRUE(Boxes().empty());
  // The search does not wrap: the last match stays selected and a box says nothing was found.
  ClickFindNext(Form->dlgFind);
  EXPECT_EQ(Form->smOvrel->SelText(), "FOO");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "没有找到匹配的内容"_gbk);
  EXPECT_EQ(Boxes()[0].Caption, "对不起"_gbk);
}

TEST_F(MainFormTest, TheDialogsShareTheirSearchTextAndShowOneAtATime) {
  Start();
  Form->smOvrel->SetText("abc\r\n");
  Form->acEditFind->Execute();
  Form->dlgFind->SetFindText("abc");
  ClickFindNext(Form->dlgFind);
  // Opening Replace hides Find and copies in its search text.
  Form->acEditReplace->Execute();
  EXPECT_FALSE(Form->dlgFind->Showing());
  EXPECT_TRUE(Form->dlgReplace->Showing());
  EXPECT_EQ(Form->dlgReplace->FindText(), "abc");
  Form->dlgReplace->SetFindText("b");
  // The caret goes back to the start so the replace dialog's Find Next finds "b" from the
  // beginning.
  Form->smOvrel->SetCaretXY(1, 1);
  ClickFindNext(Form->dlgReplace);
  Form->acEditFind->Execute();
  EXPECT_FALSE(Form->dlgReplace->Showing());
  // The text typed in Replace passes back to Find in the same way.
  EXPECT_EQ(Form->dlgFind->FindText(), "b");
}

TEST_F(MainFormTest, ReplaceAllFromTheMiddleReplacesOnlyWhatFollows) {
  Start();
  Form->smOvrel->SetText("ab ab\r\nab\r\n");
  // At column 3 the caret sits after the first "ab", so only the two matches that follow change.
  Form->smOvrel->SetCaretXY(3, 1);
  Form->acEditReplace->Execute();
  Form->dlgReplace->SetFindText("ab");
  Form->dlgReplace->SetReplaceText("中"_gbk);
  Form->dlgReplace->Handle()->findChild<QPushButton*>(QStringLiteral("ReplaceAll"))->click();
  EXPECT_EQ(Form->smOvrel->Text(), "ab 中\r\n中\r\n"_gbk);
  // Replace All also stores its search text in the Find dialog.
  EXPECT_EQ(Form->dlgFind->FindText(), "ab");
  Form->dlgReplace->Handle()->findChild<QPushButton*>(QStringLiteral("ReplaceAll"))->click();
  // A second Replace All with nothing left to replace shows no box.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(MainFormTest, ReplaceReplacesTheSelectionThenFindsTheNext) {
  Start();
  Form->smOvrel->SetText("x ab ab\r\n");
  Form->acEditReplace->Execute();
  Form->dlgReplace->SetFindText("ab");
  Form->dlgReplace->SetReplaceText("C");
  QPushButton* replace = Form->dlgReplace->Handle()->findChild<QPushButton*>(QStringLiteral("Replace"));
  // Replace with nothing selected only selects the first match and changes nothing.
  replace->click();  // nothing selected: selects the first match
  EXPECT_EQ(Form->smOvrel->Text(), "x ab ab\r\n");
  EXPECT_EQ(Form->smOvrel->SelText(), "ab");
  Form->smOvrel->SetCaretXY(1, 1);
  // The selection covers "x", which is not a match. The next click still replaces it with C and
  // then selects the next "ab".
  static_cast<Sci*>(Editor())->SendScintilla(Sci::SCI_SETSEL, 0UL, 1L);  // "x", chosen by hand
  replace->click();
  EXPECT_EQ(Form->smOvrel->Text(), "C ab ab\r\n");
  EXPECT_EQ(Form->smOvrel->SelText(), "ab");
}

// Paste learns whether the clipboard holds text when the Edit menu opens, never while typing.
TEST_F(MainFormTest, PasteIsEnabledOnceAnotherProgramPutTextOnTheClipboard) {
  Start();
  ShowAndActivate();
  // Opening the Edit menu is the point where Paste checks the clipboard, and at this moment the
  // clipboard is empty.
  Form->MainMenu->FindItem("E1")->Click();
  EXPECT_FALSE(Form->acEditPaste->Enabled());
  QGuiApplication::clipboard()->setText(QStringLiteral("粘贴"));
  QTest::keyClicks(Editor(), "ab");
  // Typing does not check the clipboard again, so Paste stays disabled.
  EXPECT_FALSE(Form->acEditPaste->Enabled());
  Form->MainMenu->FindItem("E1")->Click();
  EXPECT_TRUE(Form->acEditPaste->Enabled());
  Form->acEditPaste->Execute();
  // The pasted text is inserted in GBK, after what was typed.
  EXPECT_EQ(Form->smOvrel->Text(), "ab粘贴\r\n"_gbk);
}

TEST_F(MainFormTest, EditActionsFollowTheEditorsState) {
  Start();
  Form->smOvrel->SetText("abc\r\n");
  ShowAndActivate();
  // Cut and Undo start disabled, because nothing is selected and SetText left nothing to undo.
  EXPECT_FALSE(Form->acEditCut->Enabled());
  EXPECT_FALSE(Form->acEditUndo->Enabled());
  Form->acEditSelectAll->Execute();
  EXPECT_TRUE(Form->acEditCut->Enabled());
  EXPECT_TRUE(Form->acEditCopy->Enabled());
  Form->acEditCut->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "");
  EXPECT_TRUE(Form->acEditUndo->Enabled());
  Form->acEditUndo->Execute();
  EXPECT_TRUE(Form->acEditRedo->Enabled());
  EXPECT_EQ(Form->smOvrel->Text(), "abc\r\n");
}

TEST_F(MainFormTest, TheStatusBarShowsLongHintsAndOtherwiseTheLastError) {
  Start();
  CompileFails("x.ov", 0, 0);
  Form->acRunCheck->Execute();
  std::string error = Form->LastError();
  // Only the part after "|", the long hint, is shown in panel 2.
  Application->SetHint("打开 ...|打开磁盘上已经存在的程序文件"_gbk);
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " 打开磁盘上已经存在的程序文件"_gbk);
  Application->SetHint("全选"_gbk);
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " 全选"_gbk);
  // An empty hint brings back the last error message.
  Application->SetHint("");
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " " + error);
}

TEST_F(MainFormTest, MenusHoldTheirItemsInOrder) {
  Start();
  struct Row {
    const char* Menu;
    std::vector<std::string> Items;
  };
  const Row rows[] = {
      {"F2", {"W2", "O1", "S2", "N3", "P3", "D2", "N7", "miRecent", "N8", "X2"}},
      {"E1", {"U3", "R6", "N4", "U4", "C2", "HTMLH2", "P2", "A1", "N6", "I1", "M2", "N5", "F3", "R7", "N10", "V2", "N9",
              "G2", "B2", "L2"}},
      {"V1", {"I2", "O2", "Z1", "N11", "W3", "N12", "S3"}},
      {"R8", {"C3", "R9", "B1"}},
      {"H2", {"OvrelScriptL1"}},
  };
  // The menu bar has five menus, each found by its item name.
  ASSERT_EQ(Form->MainMenu->Count(), 5);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Menu);
    TMenuItem* menu = Form->MainMenu->FindItem(r.Menu);
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < menu->Count(); ++i) names.push_back(menu->Items(i)->Name());
    EXPECT_EQ(names, r.Items);
  }
  EXPECT_EQ(Form->MainMenu->FindItem("X2")->Action(), Form->acFileExit);
  EXPECT_EQ(Form->MainMenu->FindItem("X2")->Caption(), "关闭(&X)"_gbk);
  // N3 is a separator line.
  EXPECT_TRUE(Form->MainMenu->FindItem("N3")->IsLine());
  EXPECT_EQ(Form->acFileSave->ShortCut(), ShortCut(Qt::Key_S, Qt::ControlModifier));
  EXPECT_EQ(Form->acEditRefresh->ShortCut(), ShortCut(Qt::Key_F5));
  EXPECT_EQ(Form->acRunPreview->ShortCut(), ShortCut(Qt::Key_F10));
  EXPECT_EQ(Form->acRunPreview->Caption(), "在浏览器中预览"_gbk);
  // The action list holds 32 actions in all.
  EXPECT_EQ(Form->ActionList1->ActionCount(), 32);
}

TEST_F(MainFormTest, TheWindowCarriesTheProgramsIcon) {
  Start();
  EXPECT_FALSE(Form->Window()->windowIcon().isNull());
  // The icon must actually render at 32×32, not merely be set.
  EXPECT_FALSE(Form->Window()->windowIcon().pixmap(32, 32).isNull());
}

}  // namespace
