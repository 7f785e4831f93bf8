// The editor as a person uses it: the programs of the output folder on a virtual X display,
// keys pressed through XTEST, results read from the files on disk, the window titles, the
// screen and the clipboard.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <csignal>
#include <sys/stat.h>

#include "CodePage.h"
#include "Screenshot.h"
#include "XSession.h"

namespace {

const std::string OutDir = OVR_OUT_DIR;
const std::string EditorProgram = OutDir + "/ovrelpad";

constexpr TRgb ErrorRed{255, 0, 0};
constexpr TRgb White{255, 255, 255};
// A row of the marked line holds at least this many red pixels; the editor is 800 pixels wide.
constexpr int BandMinPixels = 300;

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// Bytes as C escapes, so a failed comparison shows what the file really holds.
std::string Shown(const std::string& Bytes) {
  std::string Text;
  char Hex[5];
  for (unsigned char C : Bytes) {
    if (C >= 0x20 && C < 0x7F && C != '\\') {
      Text += static_cast<char>(C);
    } else {
      std::snprintf(Hex, sizeof Hex, "\\x%02X", C);
      Text += Hex;
    }
  }
  return Text;
}

bool IsDark(TRgb P) { return P.R < 100 && P.G < 100 && P.B < 100; }

// Where the status bar's message panel shows its text: the bottom strip of the window, right of
// the two fixed panels (80 pixels each) and left of the file's encoding (110 pixels).
TBand StatusMessageArea(const std::array<int, 4>& Window) {
  auto [Left, Top, Width, Height] = Window;
  return {Top + Height - 17, Top + Height - 4, Left + 175, Left + Width - 130};
}

std::string EditorTitle(const std::string& FileName) {
  return FileName.empty() ? "^Ovrel PAD$" : "^Ovrel PAD - \\[" + RegexEscape(FileName) + "\\]$";
}

// The editor's scratch copies of plain scripts in the program's folder.
std::set<std::string> ScratchFiles() {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(OutDir))
    if (IsScratchName(Entry.path().filename().string())) Names.insert(Entry.path().filename().string());
  return Names;
}

class EditorE2e : public ::testing::Test {
protected:
  void TearDown() override {
    if (!HasFailure()) return;
    Session.KeepFolder();
    std::cerr << "The failed test's files are in " << Session.Folder() << "\n";
  }

  std::string FilePath(const std::string& Name) const { return Session.Folder() + "/" + Name; }

  // A script file in GBK with CR LF line ends, from UTF-8 lines.
  std::string WriteScript(const std::string& Name, const std::vector<std::string>& Utf8Lines) {
    std::string Bytes;
    for (const std::string& Line : Utf8Lines) Bytes += Utf8ToAnsi(Line) + "\r\n";
    WriteBytes(FilePath(Name), Bytes);
    return FilePath(Name);
  }

  // Starts the editor on a file (or untitled) and waits until its window has the focus.
  TWindowId StartEditor(const std::string& FileName, pid_t* Pid = nullptr) {
    std::vector<std::string> Arguments = {EditorProgram};
    if (!FileName.empty()) Arguments.push_back(FileName);
    pid_t Started = Session.Start(Arguments);
    if (Pid) *Pid = Started;
    TWindowId Window = Session.WaitForWindow(EditorTitle(FileName));
    if (Window) Session.Focus(Window);
    return Window;
  }

  bool WaitForBytes(const std::string& Path, const std::string& Expected) {
    return WaitUntil([&] { return ReadBytes(Path) == Expected; });
  }

  TXSession Session;
};

TEST_F(EditorE2e, TypedTextIsSavedAsGbkWithCrLf) {
  std::string Script = WriteScript("gbk.ov", {"// 中文注释", "println(\"你好\");"});
  std::string Original = ReadBytes(Script);
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u) << "the editor's window did not appear";

  // Chinese input reaches the editor as Unicode and is written back as GBK.
  Session.Type("string s = \"文字\";");
  Session.Key({"Return", "ctrl+s"});

  std::string Expected = Utf8ToAnsi("string s = \"文字\";\r\n") + Original;
  EXPECT_TRUE(WaitForBytes(Script, Expected)) << Shown(ReadBytes(Script)) << "\nexpected " << Shown(Expected);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

TEST_F(EditorE2e, UntitledDocumentIsNamedInTheSaveDialog) {
  pid_t Editor = 0;
  TWindowId Window = StartEditor("", &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("println(1);");
  Session.Key({"ctrl+s"});

  TWindowId Dialog = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Dialog, 0u) << "no save dialog";
  Session.Focus(Dialog);
  // The dialog starts in the editor's working folder; the default extension is added.
  Session.Type("named");
  Session.Key({"Return"});

  std::string Saved = FilePath("named.ov");
  EXPECT_NE(Session.WaitForWindow(EditorTitle(Saved)), 0u) << Session.WindowTitle(Window);
  EXPECT_TRUE(WaitForBytes(Saved, "println(1);\r\n")) << Shown(ReadBytes(Saved));
  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

TEST_F(EditorE2e, NewWindowIsASecondProcess) {
  std::string Script = WriteScript("first.ov", {"println(1);"});
  pid_t Editor = 0;
  TWindowId First = StartEditor(Script, &Editor);
  ASSERT_NE(First, 0u);
  Session.Key({"ctrl+w"});

  TWindowId Second = Session.WaitForWindow(EditorTitle(""));
  ASSERT_NE(Second, 0u) << "ctrl+w opened no untitled window";
  pid_t SecondPid = Session.WindowPid(Second);
  EXPECT_NE(SecondPid, Editor);
  EXPECT_TRUE(Session.Running(SecondPid));
  EXPECT_EQ(Session.WindowPid(First), Editor);

  // Each window closes on its own; the other goes on.
  Session.Focus(Second);
  Session.Key({"ctrl+x"});
  EXPECT_TRUE(Session.WaitForNoWindow(EditorTitle("")));
  EXPECT_TRUE(WaitUntil([&] { return !Session.Running(SecondPid); }));
  EXPECT_TRUE(Session.Running(Editor));
  Session.Focus(First);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// The check marks the error's line white on red and puts the caret at the error's column, which
// counts GBK bytes: a typed character lands there.
TEST_F(EditorE2e, SyntaxCheckMarksTheErrorLine) {
  constexpr int ErrorRow = 3;  // the kernel reports row 3, column 19 ('@')
  std::string Script = WriteScript("error.ov", {"println(\"a\");", "int x = 1;", "string s = \"中文\" @ x;", "println(s);"});
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  TBand Message = StatusMessageArea(Session.WindowGeometry(Window));
  TScreenshot Before = TScreenshot::Load(Session.Screenshot("before"));
  ASSERT_FALSE(Before.Empty());
  EXPECT_EQ(Before.CountIn(Message, IsDark), 0) << "the status bar holds a message before the check";
  Session.Key({"ctrl+F9"});

  TScreenshot Shot;
  TBand Band;
  WaitUntil([&] {
    Shot = TScreenshot::Load(Session.Screenshot("marked"));
    Band = Shot.Empty() ? TBand{} : Shot.FindBand(ErrorRed, BandMinPixels);
    return Band.Found();
  });
  ASSERT_TRUE(Band.Found()) << "no line is painted red";
  // The editor's text area begins with the first white row above the band; the marked line is
  // the third line of text below it.
  int Column = Band.Left + 40;
  int TextTop = Shot.FirstRowOf(Column, 0, White);
  ASSERT_GE(TextTop, 0);
  EXPECT_GT(Band.Height(), 8);
  EXPECT_NEAR(Band.Top - TextTop, (ErrorRow - 1) * Band.Height(), 1)
      << "band rows " << Band.Top << "-" << Band.Bottom << ", text from row " << TextTop;
  EXPECT_GT(Shot.CountIn(Message, IsDark), 50) << "no message in the status bar";
  int WhiteText = Shot.CountIn(Band, [](TRgb P) { return P.R == 255 && P.G > 200 && P.B > 200; });
  EXPECT_GT(WhiteText, 20) << "no white text on the red line";

  Session.Type("Z");
  EXPECT_TRUE(WaitUntil([&] {
    TScreenshot After = TScreenshot::Load(Session.Screenshot("edited"));
    return !After.Empty() && !After.FindBand(ErrorRed, BandMinPixels).Found();
  })) << "the marking stayed after an edit";
  Session.Key({"ctrl+s"});
  std::string Expected = Utf8ToAnsi("println(\"a\");\r\nint x = 1;\r\nstring s = \"中文\" Z@ x;\r\nprintln(s);\r\n");
  EXPECT_TRUE(WaitForBytes(Script, Expected)) << Shown(ReadBytes(Script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

struct TRunCase {
  const char* Name;
  bool Named;  // a saved document runs itself; an edited untitled one runs its scratch copy
};

void PrintTo(const TRunCase& Case, std::ostream* Out) { *Out << Case.Name; }

class RunE2e : public EditorE2e, public ::testing::WithParamInterface<TRunCase> {};

// F9 starts the interpreter window beside the editor; its output view shows the script's output,
// read back through the clipboard after selecting all of it.
TEST_P(RunE2e, InterpreterWindowShowsTheOutput) {
  const std::string Program = "println(\"6 x 7 = \", 6 * 7);";
  std::string Script = GetParam().Named ? WriteScript("run_me.ov", {Program, "println(\"结果\");"}) : "";
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  if (!GetParam().Named) {
    Session.Type(Program);
    Session.Key({"Return"});
    Session.Type("println(\"结果\");");
  }
  std::set<std::string> Before = ScratchFiles();
  Session.Key({"F9"});

  std::string RunTitle = GetParam().Named ? "^run_me\\.ov - Ovrel" : "^未命名 - Ovrel";
  TWindowId Runner = Session.WaitForWindow(RunTitle);
  ASSERT_NE(Runner, 0u) << "no interpreter window";
  EXPECT_NE(Session.WindowPid(Runner), Editor);
  std::string Output;
  EXPECT_TRUE(WaitUntil([&] {
    Session.Focus(Runner);
    Session.Click(Runner, 200, 120);
    Session.Key({"ctrl+a", "ctrl+c"});
    Output = Session.ClipboardText();
    return Output.find("6 x 7 = 42\n结果") != std::string::npos;
  })) << "output view: " << Output;

  // The scratch copy lies beside the program (the user's own folder), readable by the user
  // alone, and goes when the editor closes.
  std::string Scratch;
  if (!GetParam().Named) {
    std::set<std::string> After = ScratchFiles();
    std::vector<std::string> Made;
    std::set_difference(After.begin(), After.end(), Before.begin(), Before.end(), std::back_inserter(Made));
    ASSERT_EQ(Made.size(), 1u);
    Scratch = OutDir + "/" + Made[0];
    EXPECT_EQ(std::filesystem::status(Scratch).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  if (!GetParam().Named) {
    TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
    ASSERT_NE(Prompt, 0u);
    Session.Focus(Prompt);
    Session.Key({"n"});
  }
  EXPECT_EQ(Session.WaitExit(Editor), 0);
  if (!Scratch.empty()) {
    EXPECT_FALSE(std::filesystem::exists(Scratch));
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, RunE2e,
                         ::testing::Values(TRunCase{"SavedScript", true}, TRunCase{"UntitledScript", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// How the save prompt is answered: a key, or the box's close button.
enum TAnswer : uint8_t { anYes, anNo, anEscape, anCloseButton };

struct TExitCase {
  const char* Name;
  TAnswer Answer;
  bool Closes;
  bool Saved;
};

void PrintTo(const TExitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ExitE2e : public EditorE2e, public ::testing::WithParamInterface<TExitCase> {
protected:
  void Answer(TWindowId Prompt, TAnswer How) {
    Session.Focus(Prompt);
    switch (How) {
      case anYes: return Session.Key({"y"});
      case anNo: return Session.Key({"n"});
      case anEscape: return Session.Key({"Escape"});
      case anCloseButton: return Session.CloseWindow(Prompt);
    }
  }
};

// Yes saves and closes, No closes without saving; Esc and the prompt's close button cancel: the
// window stays with the text, marked modified, and a later save writes it.
TEST_P(ExitE2e, ModifiedDocumentAsksToSave) {
  std::string Script = WriteScript("changed.ov", {"println(1);"});
  std::string Original = ReadBytes(Script);
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("// more");
  EXPECT_NE(Session.WaitForWindow("^\\*" + EditorTitle(Script).substr(1)), 0u) << Session.WindowTitle(Window);
  Session.Key({"ctrl+x"});

  TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Prompt, 0u) << "ctrl+x did not ask";
  EXPECT_EQ(Session.WindowTitle(Prompt), "请确认");
  Answer(Prompt, GetParam().Answer);

  if (GetParam().Closes) {
    EXPECT_EQ(Session.WaitExit(Editor), 0);
    EXPECT_EQ(ReadBytes(Script), GetParam().Saved ? "// more" + Original : Original);
    return;
  }
  EXPECT_TRUE(Session.WaitForNoWindow("^请确认$")) << "the prompt stayed";
  EXPECT_TRUE(Session.Running(Editor));
  EXPECT_EQ(Session.WindowTitle(Window), "*Ovrel PAD - [" + Script + "]");
  EXPECT_EQ(ReadBytes(Script), Original);
  Session.Focus(Window);
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(Script, "// more" + Original)) << Shown(ReadBytes(Script));
  EXPECT_NE(Session.WaitForWindow(EditorTitle(Script)), 0u) << Session.WindowTitle(Window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitE2e,
                         ::testing::Values(TExitCase{"Yes", anYes, true, true}, TExitCase{"No", anNo, true, false},
                                           TExitCase{"Escape", anEscape, false, false},
                                           TExitCase{"CloseButton", anCloseButton, false, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Choosing the name of a file that exists asks before replacing it, in Chinese, and the default
// answer keeps the file; the dialog then stays for another name.
TEST_F(EditorE2e, TheSaveDialogAsksBeforeReplacingAFile) {
  std::string Existing = WriteScript("exists.ov", {"// someone else's"});
  std::string Original = ReadBytes(Existing);
  pid_t Editor = 0;
  TWindowId Window = StartEditor("", &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("println(2);");
  Session.Key({"ctrl+s"});
  TWindowId Dialog = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Dialog, 0u) << "no save dialog";
  std::string DialogTitle = Session.WindowTitle(Dialog);
  EXPECT_TRUE(std::any_of(DialogTitle.begin(), DialogTitle.end(), [](char C) { return static_cast<unsigned char>(C) >= 0x80; }))
      << "the dialog's title is not Chinese: " << DialogTitle;
  Session.Focus(Dialog);
  Session.Type("exists.ov");
  Session.Key({"Return"});

  TWindowId Question = Session.WaitForOtherWindow(Editor, {Window, Dialog});
  ASSERT_NE(Question, 0u) << "replacing the file was not asked";
  EXPECT_EQ(Session.WindowTitle(Question), DialogTitle);
  Session.Focus(Question);
  Session.Key({"Return"});
  EXPECT_TRUE(WaitUntil([&] { return Session.Windows("^" + RegexEscape(DialogTitle) + "$").size() == 1; }));
  EXPECT_EQ(ReadBytes(Existing), Original);
  Session.Focus(Dialog);
  Session.Key({"Escape"});
  EXPECT_TRUE(Session.WaitForNoWindow("^" + RegexEscape(DialogTitle) + "$"));
  EXPECT_EQ(Session.WindowTitle(Window), "*Ovrel PAD");
  EXPECT_EQ(ReadBytes(Existing), Original);

  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Prompt, 0u);
  Session.Focus(Prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// ---- files changed on disk ----

// Another program rewrites the file of an unmodified document: the window loads it again. A
// letter typed then and saved lands in front of the new text.
TEST_F(EditorE2e, AFileChangedOnDiskIsLoadedAgain) {
  std::string Script = WriteScript("shared.ov", {"println(\"old\");"});
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  std::string Changed = Utf8ToAnsi("println(\"新的\");\r\n");
  WriteBytes(Script + ".tmp", Changed);
  std::filesystem::rename(Script + ".tmp", Script);
  // The window looks every second while it is active, and says what it did in the status bar.
  TBand Message = StatusMessageArea(Session.WindowGeometry(Window));
  EXPECT_TRUE(WaitUntil([&] {
    TScreenshot Shot = TScreenshot::Load(Session.Screenshot("reloaded"));
    return !Shot.Empty() && Shot.CountIn(Message, IsDark) > 50;
  })) << "no message in the status bar";
  Session.Type("Z");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(Script, "Z" + Changed)) << Shown(ReadBytes(Script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// The document was modified when the file changed: the window asks, and the default answer
// keeps the editor's text, which a save then writes.
TEST_F(EditorE2e, AFileChangedUnderAModifiedDocumentAsks) {
  std::string Script = WriteScript("mine.ov", {"println(1);"});
  std::string Original = ReadBytes(Script);
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("// mine");
  EXPECT_NE(Session.WaitForWindow("^\\*Ovrel PAD"), 0u);
  WriteBytes(Script + ".tmp", "println(2);\r\n");
  std::filesystem::rename(Script + ".tmp", Script);
  TWindowId Question = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Question, 0u) << "the change on disk was not noticed";
  EXPECT_EQ(Session.WindowTitle(Question), "请确认");
  Session.Focus(Question);
  Session.Key({"Return"});
  EXPECT_TRUE(Session.WaitForNoWindow("^请确认$"));
  Session.Focus(Window);
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(Script, "// mine" + Original)) << Shown(ReadBytes(Script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// ---- encodings ----

// A UTF-8 file with LF line ends is edited as UTF-8 and saved back as UTF-8 with LF.
TEST_F(EditorE2e, AUtf8FileStaysUtf8WithItsLineEnds) {
  std::string Script = FilePath("utf8.ov");
  WriteBytes(Script, "// 中文\nprintln(\"你好\");\n");
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("文字");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(Script, "文字// 中文\nprintln(\"你好\");\n")) << Shown(ReadBytes(Script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// ---- running ----

// The output view's text, read through the clipboard, once it holds Expected.
bool RunOutputHolds(TXSession& Session, TWindowId Runner, const std::string& Expected, std::string& Output) {
  return WaitUntil([&] {
    Session.Focus(Runner);
    Session.Click(Runner, 200, 120);
    Session.Key({"ctrl+a", "ctrl+c"});
    Output = Session.ClipboardText();
    return Output.find(Expected) != std::string::npos;
  });
}

// A file of the same name beside the program, where scratch copies used to run from.
class TPlantedFile {
public:
  TPlantedFile(std::string Path, const std::string& Bytes) : FPath(std::move(Path)) { WriteBytes(FPath, Bytes); }
  ~TPlantedFile() { std::filesystem::remove(FPath); }

private:
  std::string FPath;
};

// F9 on a modified document runs what the saved document would: its includes and the files it
// reads are found beside it, not beside the program; the syntax check finds the same include.
TEST_F(EditorE2e, AModifiedDocumentRunsBesideItself) {
  std::filesystem::create_directory(FilePath("proj"));
  WriteScript("proj/lib.ov", {"string where() { return \"beside the document\"; }"});
  WriteBytes(FilePath("proj/data.txt"), "data beside");
  TPlantedFile Trap(OutDir + "/lib.ov", "string where() { return \"beside the program\"; }\r\n");
  std::string Script = WriteScript("proj/main.ov", {"include \"lib.ov\";", "println(where());", "println(readFile(\"data.txt\"));"});
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("// edited");
  // The keys are handled in order: once the interpreter window is there, the check is done.
  Session.Key({"Return", "ctrl+F9", "F9"});
  TWindowId Runner = Session.WaitForWindow("^main\\.ov - Ovrel");
  ASSERT_NE(Runner, 0u) << "no interpreter window";
  TScreenshot Checked = TScreenshot::Load(Session.Screenshot("checked"));
  ASSERT_FALSE(Checked.Empty());
  EXPECT_EQ(Checked.CountIn(StatusMessageArea(Session.WindowGeometry(Window)), IsDark), 0) << "the check reports an error";
  std::string Output;
  EXPECT_TRUE(RunOutputHolds(Session, Runner, "beside the document\ndata beside", Output)) << "output view: " << Output;
  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Prompt, 0u);
  Session.Focus(Prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// An untitled document has no folder: its includes come from the editor's working folder, for
// the run as for the check.
TEST_F(EditorE2e, AnUntitledDocumentIncludesFromTheEditorsFolder) {
  WriteScript("lib.ov", {"string where() { return \"the working folder\"; }"});
  TPlantedFile Trap(OutDir + "/lib.ov", "string where() { return \"beside the program\"; }\r\n");
  pid_t Editor = 0;
  TWindowId Window = StartEditor("", &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("include \"lib.ov\"; println(where());");
  Session.Key({"F9"});
  TWindowId Runner = Session.WaitForWindow("^未命名 - Ovrel");
  ASSERT_NE(Runner, 0u) << "no interpreter window";
  std::string Output;
  EXPECT_TRUE(RunOutputHolds(Session, Runner, "the working folder\n", Output)) << "output view: " << Output;
  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Prompt, 0u);
  Session.Focus(Prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// A document whose file name is GBK, not UTF-8, runs with F9.
TEST_F(EditorE2e, ADocumentWithAGbkFileNameRuns) {
  std::string Script = FilePath(Utf8ToAnsi("脚本.ov"));
  WriteBytes(Script, "println(\"gbk name\");\r\n");
  pid_t Editor = Session.Start({EditorProgram, Script});
  TWindowId Window = Session.WaitForWindow("^Ovrel PAD - ");
  ASSERT_NE(Window, 0u);
  Session.Focus(Window);
  Session.Key({"F9"});
  TWindowId Runner = Session.WaitForWindow(" - Ovrel 运行$");
  ASSERT_NE(Runner, 0u) << "no interpreter window";
  std::string Output;
  EXPECT_TRUE(RunOutputHolds(Session, Runner, "gbk name\n", Output)) << "output view: " << Output;
  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// ---- everyday faults ----

// The clipboard's owner stops answering (a stopped xclip): typing and saving go on at once.
TEST_F(EditorE2e, TypingDoesNotWaitForTheClipboard) {
  WriteBytes(FilePath("clip.txt"), "on the clipboard");
  pid_t Owner = Session.Start({"xclip", "-quiet", "-selection", "clipboard", "-i", FilePath("clip.txt")});
  ASSERT_TRUE(WaitUntil([&] { return Session.ClipboardText() == "on the clipboard"; }, WaitShort));
  kill(Owner, SIGSTOP);
  std::string Script = WriteScript("typed.ov", {""});
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("abcdef");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(Script) == "abcdef\r\n"; }, std::chrono::milliseconds(10000)))
      << Shown(ReadBytes(Script));
  kill(Owner, SIGCONT);
  kill(Owner, SIGTERM);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// A pipe named on the command line is refused with a message before any window: the editor
// does not wait on it.
TEST_F(EditorE2e, APipeOnTheCommandLineIsRefused) {
  std::string Fifo = FilePath("pipe.ov");
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
  pid_t Editor = Session.Start({EditorProgram, Fifo});
  TWindowId Box = Session.WaitForWindow("^Ovrelpad$");
  ASSERT_NE(Box, 0u) << "no message";
  Session.Focus(Box);
  Session.Key({"Return"});
  EXPECT_NE(Session.WaitExit(Editor), -1);
  EXPECT_TRUE(Session.Windows("^Ovrel PAD").empty());
}

}  // namespace
