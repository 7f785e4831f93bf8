// The editor as a person uses it: the programs of the output folder on a virtual X display,
// keys pressed through XTEST, results read from the files on disk, the window titles, the
// screen and the clipboard.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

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
// the two fixed panels (80 pixels each).
TBand StatusMessageArea(const std::array<int, 4>& Window) {
  auto [Left, Top, Width, Height] = Window;
  return {Top + Height - 17, Top + Height - 4, Left + 175, Left + Width - 20};
}

std::string EditorTitle(const std::string& FileName) {
  return FileName.empty() ? "^Ovrel PAD$" : "^Ovrel PAD - \\[" + RegexEscape(FileName) + "\\]$";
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
  Session.Key({"F9"});

  std::string RunTitle = GetParam().Named ? "^run_me\\.ov - Ovrel" : "^ovrelpad_[0-9A-F]{8}\\.ov - Ovrel";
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

  // The scratch copy lies beside the program and goes when the editor closes.
  std::string Scratch;
  if (!GetParam().Named) {
    std::string Name = RunTitleScript(Session.WindowTitle(Runner));
    ASSERT_TRUE(IsScratchName(Name)) << Name;
    Scratch = OutDir + "/" + Name;
    EXPECT_TRUE(std::filesystem::exists(Scratch)) << Scratch;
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

struct TExitCase {
  const char* Name;
  const char* Answer;  // the key pressed in the save prompt
  bool Saved;
};

void PrintTo(const TExitCase& Case, std::ostream* Out) { *Out << Case.Name; }

class ExitE2e : public EditorE2e, public ::testing::WithParamInterface<TExitCase> {};

TEST_P(ExitE2e, ModifiedDocumentAsksToSave) {
  std::string Script = WriteScript("changed.ov", {"println(1);"});
  std::string Original = ReadBytes(Script);
  pid_t Editor = 0;
  TWindowId Window = StartEditor(Script, &Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("// more");
  Session.Key({"ctrl+x"});

  TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Prompt, 0u) << "ctrl+x did not ask";
  EXPECT_EQ(Session.WindowTitle(Prompt), "请确认");
  Session.Focus(Prompt);
  Session.Key({GetParam().Answer});

  EXPECT_EQ(Session.WaitExit(Editor), 0);
  EXPECT_EQ(ReadBytes(Script), GetParam().Saved ? "// more" + Original : Original);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitE2e,
                         ::testing::Values(TExitCase{"Yes", "y", true}, TExitCase{"No", "n", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
