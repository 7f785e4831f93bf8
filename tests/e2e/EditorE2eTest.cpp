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

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes as C escapes, so a failed comparison shows what the file really holds.
std::string Shown(const std::string& bytes) {
  std::string text;
  char hex[5];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

bool IsDark(TRgb p) { return p.R < 100 && p.G < 100 && p.B < 100; }

// Where the status bar's message panel shows its text: the bottom strip of the window, right of
// the two fixed panels (80 pixels each) and left of the file's encoding (110 pixels).
TBand StatusMessageArea(const std::array<int, 4>& window) {
  auto [left, top, width, height] = window;
  return {top + height - 17, top + height - 4, left + 175, left + width - 130};
}

std::string EditorTitle(const std::string& FileName) {
  return FileName.empty() ? "^Ovrel PAD$" : "^Ovrel PAD - \\[" + RegexEscape(FileName) + "\\]$";
}

// The editor's scratch copies of plain scripts in the program's folder.
std::set<std::string> ScratchFiles() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(OutDir))
    if (IsScratchName(entry.path().filename().string())) names.insert(entry.path().filename().string());
  return names;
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
  std::string WriteScript(const std::string& Name, const std::vector<std::string>& utf8Lines) {
    std::string bytes;
    for (const std::string& line : utf8Lines) bytes += Utf8ToAnsi(line) + "\r\n";
    WriteBytes(FilePath(Name), bytes);
    return FilePath(Name);
  }

  // Starts the editor on a file (or untitled) and waits until its window has the focus.
  TWindowId StartEditor(const std::string& FileName, pid_t* pid = nullptr) {
    std::vector<std::string> arguments = {EditorProgram};
    if (!FileName.empty()) arguments.push_back(FileName);
    pid_t started = Session.Start(arguments);
    if (pid) *pid = started;
    TWindowId window = Session.WaitForWindow(EditorTitle(FileName));
    if (window) Session.Focus(window);
    return window;
  }

  bool WaitForBytes(const std::string& path, const std::string& expected) {
    return WaitUntil([&] { return ReadBytes(path) == expected; });
  }

  TXSession Session;
};

TEST_F(EditorE2e, TypedTextIsSavedAsGbkWithCrLf) {
  std::string script = WriteScript("gbk.ov", {"// 中文注释", "println(\"你好\");"});
  std::string original = ReadBytes(script);
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u) << "the editor's window did not appear";

  // Chinese input reaches the editor as Unicode and is written back as GBK.
  Session.Type("string s = \"文字\";");
  Session.Key({"Return", "ctrl+s"});

  std::string expected = Utf8ToAnsi("string s = \"文字\";\r\n") + original;
  EXPECT_TRUE(WaitForBytes(script, expected)) << Shown(ReadBytes(script)) << "\nexpected " << Shown(expected);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

TEST_F(EditorE2e, UntitledDocumentIsNamedInTheSaveDialog) {
  pid_t editor = 0;
  TWindowId window = StartEditor("", &editor);
  ASSERT_NE(window, 0u);
  Session.Type("println(1);");
  Session.Key({"ctrl+s"});

  TWindowId dialog = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(dialog, 0u) << "no save dialog";
  Session.Focus(dialog);
  // The dialog starts in the editor's working folder; the default extension is added.
  Session.Type("named");
  Session.Key({"Return"});

  std::string saved = FilePath("named.ov");
  EXPECT_NE(Session.WaitForWindow(EditorTitle(saved)), 0u) << Session.WindowTitle(window);
  EXPECT_TRUE(WaitForBytes(saved, "println(1);\r\n")) << Shown(ReadBytes(saved));
  Session.Focus(window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

TEST_F(EditorE2e, NewWindowIsASecondProcess) {
  std::string script = WriteScript("first.ov", {"println(1);"});
  pid_t editor = 0;
  TWindowId first = StartEditor(script, &editor);
  ASSERT_NE(first, 0u);
  Session.Key({"ctrl+w"});

  TWindowId second = Session.WaitForWindow(EditorTitle(""));
  ASSERT_NE(second, 0u) << "ctrl+w opened no untitled window";
  pid_t secondPid = Session.WindowPid(second);
  EXPECT_NE(secondPid, editor);
  EXPECT_TRUE(Session.Running(secondPid));
  EXPECT_EQ(Session.WindowPid(first), editor);

  // Each window closes on its own; the other goes on.
  Session.Focus(second);
  Session.Key({"ctrl+x"});
  EXPECT_TRUE(Session.WaitForNoWindow(EditorTitle("")));
  EXPECT_TRUE(WaitUntil([&] { return !Session.Running(secondPid); }));
  EXPECT_TRUE(Session.Running(editor));
  Session.Focus(first);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// The check marks the error's line white on red and puts the caret at the error's column, which
// counts GBK bytes: a typed character lands there.
TEST_F(EditorE2e, SyntaxCheckMarksTheErrorLine) {
  constexpr int errorRow = 3;  // the kernel reports row 3, column 19 ('@')
  std::string script = WriteScript("error.ov", {"println(\"a\");", "int x = 1;", "string s = \"中文\" @ x;", "println(s);"});
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  TBand message = StatusMessageArea(Session.WindowGeometry(window));
  TScreenshot before = TScreenshot::Load(Session.Screenshot("before"));
  ASSERT_FALSE(before.Empty());
  EXPECT_EQ(before.CountIn(message, IsDark), 0) << "the status bar holds a message before the check";
  Session.Key({"ctrl+F9"});

  TScreenshot shot;
  TBand band;
  WaitUntil([&] {
    shot = TScreenshot::Load(Session.Screenshot("marked"));
    band = shot.Empty() ? TBand{} : shot.FindBand(ErrorRed, BandMinPixels);
    return band.Found();
  });
  ASSERT_TRUE(band.Found()) << "no line is painted red";
  // The editor's text area begins with the first white row above the band; the marked line is
  // the third line of text below it.
  int column = band.Left + 40;
  int textTop = shot.FirstRowOf(column, 0, White);
  ASSERT_GE(textTop, 0);
  EXPECT_GT(band.Height(), 8);
  EXPECT_NEAR(band.Top - textTop, (errorRow - 1) * band.Height(), 1)
      << "band rows " << band.Top << "-" << band.Bottom << ", text from row " << textTop;
  EXPECT_GT(shot.CountIn(message, IsDark), 50) << "no message in the status bar";
  int whiteText = shot.CountIn(band, [](TRgb p) { return p.R == 255 && p.G > 200 && p.B > 200; });
  EXPECT_GT(whiteText, 20) << "no white text on the red line";

  Session.Type("Z");
  EXPECT_TRUE(WaitUntil([&] {
    TScreenshot After = TScreenshot::Load(Session.Screenshot("edited"));
    return !After.Empty() && !After.FindBand(ErrorRed, BandMinPixels).Found();
  })) << "the marking stayed after an edit";
  Session.Key({"ctrl+s"});
  std::string expected = Utf8ToAnsi("println(\"a\");\r\nint x = 1;\r\nstring s = \"中文\" Z@ x;\r\nprintln(s);\r\n");
  EXPECT_TRUE(WaitForBytes(script, expected)) << Shown(ReadBytes(script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

struct TRunCase {
  const char* Name;
  bool Named;  // a saved document runs itself; an edited untitled one runs its scratch copy
};

void PrintTo(const TRunCase& row, std::ostream* out) { *out << row.Name; }

class RunE2e : public EditorE2e, public ::testing::WithParamInterface<TRunCase> {};

// F9 starts the interpreter window beside the editor; its output view shows the script's output,
// read back through the clipboard after selecting all of it.
TEST_P(RunE2e, InterpreterWindowShowsTheOutput) {
  const std::string program = "println(\"6 x 7 = \", 6 * 7);";
  std::string script = GetParam().Named ? WriteScript("run_me.ov", {program, "println(\"结果\");"}) : "";
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  if (!GetParam().Named) {
    Session.Type(program);
    Session.Key({"Return"});
    Session.Type("println(\"结果\");");
  }
  std::set<std::string> before = ScratchFiles();
  Session.Key({"F9"});

  std::string runTitle = GetParam().Named ? "^run_me\\.ov - Ovrel" : "^未命名 - Ovrel";
  TWindowId runner = Session.WaitForWindow(runTitle);
  ASSERT_NE(runner, 0u) << "no interpreter window";
  EXPECT_NE(Session.WindowPid(runner), editor);
  std::string output;
  EXPECT_TRUE(WaitUntil([&] {
    Session.Focus(runner);
    Session.Click(runner, 200, 120);
    Session.Key({"ctrl+a", "ctrl+c"});
    output = Session.ClipboardText();
    return output.find("6 x 7 = 42\n结果") != std::string::npos;
  })) << "output view: " << output;

  // The scratch copy lies beside the program (the user's own folder), readable by the user
  // alone, and goes when the editor closes.
  std::string scratch;
  if (!GetParam().Named) {
    std::set<std::string> after = ScratchFiles();
    std::vector<std::string> made;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(made));
    ASSERT_EQ(made.size(), 1u);
    scratch = OutDir + "/" + made[0];
    EXPECT_EQ(std::filesystem::status(scratch).permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  Session.Focus(window);
  Session.Key({"ctrl+x"});
  if (!GetParam().Named) {
    TWindowId prompt = Session.WaitForOtherWindow(editor, window);
    ASSERT_NE(prompt, 0u);
    Session.Focus(prompt);
    Session.Key({"n"});
  }
  EXPECT_EQ(Session.WaitExit(editor), 0);
  if (!scratch.empty()) {
    EXPECT_FALSE(std::filesystem::exists(scratch));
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

void PrintTo(const TExitCase& row, std::ostream* out) { *out << row.Name; }

class ExitE2e : public EditorE2e, public ::testing::WithParamInterface<TExitCase> {
protected:
  void Answer(TWindowId prompt, TAnswer how) {
    Session.Focus(prompt);
    switch (how) {
      case anYes: return Session.Key({"y"});
      case anNo: return Session.Key({"n"});
      case anEscape: return Session.Key({"Escape"});
      case anCloseButton: return Session.CloseWindow(prompt);
    }
  }
};

// Yes saves and closes, No closes without saving; Esc and the prompt's close button cancel: the
// window stays with the text, marked modified, and a later save writes it.
TEST_P(ExitE2e, ModifiedDocumentAsksToSave) {
  std::string script = WriteScript("changed.ov", {"println(1);"});
  std::string original = ReadBytes(script);
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  Session.Type("// more");
  EXPECT_NE(Session.WaitForWindow("^\\*" + EditorTitle(script).substr(1)), 0u) << Session.WindowTitle(window);
  Session.Key({"ctrl+x"});

  TWindowId prompt = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(prompt, 0u) << "ctrl+x did not ask";
  EXPECT_EQ(Session.WindowTitle(prompt), "请确认");
  Answer(prompt, GetParam().Answer);

  if (GetParam().Closes) {
    EXPECT_EQ(Session.WaitExit(editor), 0);
    EXPECT_EQ(ReadBytes(script), GetParam().Saved ? "// more" + original : original);
    return;
  }
  EXPECT_TRUE(Session.WaitForNoWindow("^请确认$")) << "the prompt stayed";
  EXPECT_TRUE(Session.Running(editor));
  EXPECT_EQ(Session.WindowTitle(window), "*Ovrel PAD - [" + script + "]");
  EXPECT_EQ(ReadBytes(script), original);
  Session.Focus(window);
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(script, "// more" + original)) << Shown(ReadBytes(script));
  EXPECT_NE(Session.WaitForWindow(EditorTitle(script)), 0u) << Session.WindowTitle(window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, ExitE2e,
                         ::testing::Values(TExitCase{"Yes", anYes, true, true}, TExitCase{"No", anNo, true, false},
                                           TExitCase{"Escape", anEscape, false, false},
                                           TExitCase{"CloseButton", anCloseButton, false, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Choosing the name of a file that exists asks before replacing it, in Chinese, and the default
// answer keeps the file; the dialog then stays for another name.
TEST_F(EditorE2e, TheSaveDialogAsksBeforeReplacingAFile) {
  std::string existing = WriteScript("exists.ov", {"// someone else's"});
  std::string original = ReadBytes(existing);
  pid_t editor = 0;
  TWindowId window = StartEditor("", &editor);
  ASSERT_NE(window, 0u);
  Session.Type("println(2);");
  Session.Key({"ctrl+s"});
  TWindowId dialog = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(dialog, 0u) << "no save dialog";
  std::string dialogTitle = Session.WindowTitle(dialog);
  EXPECT_TRUE(std::any_of(dialogTitle.begin(), dialogTitle.end(), [](char C) { return static_cast<unsigned char>(C) >= 0x80; }))
      << "the dialog's title is not Chinese: " << dialogTitle;
  Session.Focus(dialog);
  Session.Type("exists.ov");
  Session.Key({"Return"});

  TWindowId question = Session.WaitForOtherWindow(editor, {window, dialog});
  ASSERT_NE(question, 0u) << "replacing the file was not asked";
  EXPECT_EQ(Session.WindowTitle(question), dialogTitle);
  Session.Focus(question);
  Session.Key({"Return"});
  EXPECT_TRUE(WaitUntil([&] { return Session.Windows("^" + RegexEscape(dialogTitle) + "$").size() == 1; }));
  EXPECT_EQ(ReadBytes(existing), original);
  Session.Focus(dialog);
  Session.Key({"Escape"});
  EXPECT_TRUE(Session.WaitForNoWindow("^" + RegexEscape(dialogTitle) + "$"));
  EXPECT_EQ(Session.WindowTitle(window), "*Ovrel PAD");
  EXPECT_EQ(ReadBytes(existing), original);

  Session.Focus(window);
  Session.Key({"ctrl+x"});
  TWindowId prompt = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(prompt, 0u);
  Session.Focus(prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// ---- files changed on disk ----

// Another program rewrites the file of an unmodified document: the window loads it again. A
// letter typed then and saved lands in front of the new text.
TEST_F(EditorE2e, AFileChangedOnDiskIsLoadedAgain) {
  std::string script = WriteScript("shared.ov", {"println(\"old\");"});
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  std::string changed = Utf8ToAnsi("println(\"新的\");\r\n");
  WriteBytes(script + ".tmp", changed);
  std::filesystem::rename(script + ".tmp", script);
  // The window looks every second while it is active, and says what it did in the status bar.
  TBand message = StatusMessageArea(Session.WindowGeometry(window));
  EXPECT_TRUE(WaitUntil([&] {
    TScreenshot Shot = TScreenshot::Load(Session.Screenshot("reloaded"));
    return !Shot.Empty() && Shot.CountIn(message, IsDark) > 50;
  })) << "no message in the status bar";
  Session.Type("Z");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(script, "Z" + changed)) << Shown(ReadBytes(script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// The document was modified when the file changed: the window asks, and the default answer
// keeps the editor's text, which a save then writes.
TEST_F(EditorE2e, AFileChangedUnderAModifiedDocumentAsks) {
  std::string script = WriteScript("mine.ov", {"println(1);"});
  std::string original = ReadBytes(script);
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  Session.Type("// mine");
  EXPECT_NE(Session.WaitForWindow("^\\*Ovrel PAD"), 0u);
  WriteBytes(script + ".tmp", "println(2);\r\n");
  std::filesystem::rename(script + ".tmp", script);
  TWindowId question = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(question, 0u) << "the change on disk was not noticed";
  EXPECT_EQ(Session.WindowTitle(question), "请确认");
  Session.Focus(question);
  Session.Key({"Return"});
  EXPECT_TRUE(Session.WaitForNoWindow("^请确认$"));
  Session.Focus(window);
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(script, "// mine" + original)) << Shown(ReadBytes(script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// ---- encodings ----

// A UTF-8 file with LF line ends is edited as UTF-8 and saved back as UTF-8 with LF.
TEST_F(EditorE2e, AUtf8FileStaysUtf8WithItsLineEnds) {
  std::string script = FilePath("utf8.ov");
  WriteBytes(script, "// 中文\nprintln(\"你好\");\n");
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  Session.Type("文字");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitForBytes(script, "文字// 中文\nprintln(\"你好\");\n")) << Shown(ReadBytes(script));
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// ---- running ----

// The output view's text, read through the clipboard, once it holds Expected.
bool RunOutputHolds(TXSession& session, TWindowId runner, const std::string& expected, std::string& output) {
  return WaitUntil([&] {
    session.Focus(runner);
    session.Click(runner, 200, 120);
    session.Key({"ctrl+a", "ctrl+c"});
    output = session.ClipboardText();
    return output.find(expected) != std::string::npos;
  });
}

// A file of the same name beside the program, where scratch copies used to run from.
class TPlantedFile {
public:
  TPlantedFile(std::string path, const std::string& bytes) : FPath(std::move(path)) { WriteBytes(FPath, bytes); }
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
  TPlantedFile trap(OutDir + "/lib.ov", "string where() { return \"beside the program\"; }\r\n");
  std::string script = WriteScript("proj/main.ov", {"include \"lib.ov\";", "println(where());", "println(readFile(\"data.txt\"));"});
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  Session.Type("// edited");
  // The keys are handled in order: once the interpreter window is there, the check is done.
  Session.Key({"Return", "ctrl+F9", "F9"});
  TWindowId runner = Session.WaitForWindow("^main\\.ov - Ovrel");
  ASSERT_NE(runner, 0u) << "no interpreter window";
  TScreenshot checked = TScreenshot::Load(Session.Screenshot("checked"));
  ASSERT_FALSE(checked.Empty());
  EXPECT_EQ(checked.CountIn(StatusMessageArea(Session.WindowGeometry(window)), IsDark), 0) << "the check reports an error";
  std::string output;
  EXPECT_TRUE(RunOutputHolds(Session, runner, "beside the document\ndata beside", output)) << "output view: " << output;
  Session.Focus(window);
  Session.Key({"ctrl+x"});
  TWindowId prompt = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(prompt, 0u);
  Session.Focus(prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// An untitled document has no folder: its includes come from the editor's working folder, for
// the run as for the check.
TEST_F(EditorE2e, AnUntitledDocumentIncludesFromTheEditorsFolder) {
  WriteScript("lib.ov", {"string where() { return \"the working folder\"; }"});
  TPlantedFile trap(OutDir + "/lib.ov", "string where() { return \"beside the program\"; }\r\n");
  pid_t editor = 0;
  TWindowId window = StartEditor("", &editor);
  ASSERT_NE(window, 0u);
  Session.Type("include \"lib.ov\"; println(where());");
  Session.Key({"F9"});
  TWindowId runner = Session.WaitForWindow("^未命名 - Ovrel");
  ASSERT_NE(runner, 0u) << "no interpreter window";
  std::string output;
  EXPECT_TRUE(RunOutputHolds(Session, runner, "the working folder\n", output)) << "output view: " << output;
  Session.Focus(window);
  Session.Key({"ctrl+x"});
  TWindowId prompt = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(prompt, 0u);
  Session.Focus(prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// A document whose file name is GBK, not UTF-8, runs with F9.
TEST_F(EditorE2e, ADocumentWithAGbkFileNameRuns) {
  std::string script = FilePath(Utf8ToAnsi("脚本.ov"));
  WriteBytes(script, "println(\"gbk name\");\r\n");
  pid_t editor = Session.Start({EditorProgram, script});
  TWindowId window = Session.WaitForWindow("^Ovrel PAD - ");
  ASSERT_NE(window, 0u);
  Session.Focus(window);
  Session.Key({"F9"});
  TWindowId runner = Session.WaitForWindow(" - Ovrel 运行$");
  ASSERT_NE(runner, 0u) << "no interpreter window";
  std::string output;
  EXPECT_TRUE(RunOutputHolds(Session, runner, "gbk name\n", output)) << "output view: " << output;
  Session.Focus(window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// ---- everyday faults ----

// The clipboard's owner stops answering (a stopped xclip): typing and saving go on at once.
TEST_F(EditorE2e, TypingDoesNotWaitForTheClipboard) {
  WriteBytes(FilePath("clip.txt"), "on the clipboard");
  pid_t owner = Session.Start({"xclip", "-quiet", "-selection", "clipboard", "-i", FilePath("clip.txt")});
  ASSERT_TRUE(WaitUntil([&] { return Session.ClipboardText() == "on the clipboard"; }, WaitShort));
  kill(owner, SIGSTOP);
  std::string script = WriteScript("typed.ov", {""});
  pid_t editor = 0;
  TWindowId window = StartEditor(script, &editor);
  ASSERT_NE(window, 0u);
  Session.Type("abcdef");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(script) == "abcdef\r\n"; }, std::chrono::milliseconds(10000)))
      << Shown(ReadBytes(script));
  kill(owner, SIGCONT);
  kill(owner, SIGTERM);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// A pipe named on the command line is refused with a message before any window: the editor
// does not wait on it.
TEST_F(EditorE2e, APipeOnTheCommandLineIsRefused) {
  std::string fifo = FilePath("pipe.ov");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  pid_t editor = Session.Start({EditorProgram, fifo});
  TWindowId box = Session.WaitForWindow("^Ovrelpad$");
  ASSERT_NE(box, 0u) << "no message";
  Session.Focus(box);
  Session.Key({"Return"});
  EXPECT_NE(Session.WaitExit(editor), -1);
  EXPECT_TRUE(Session.Windows("^Ovrel PAD").empty());
}

}  // namespace
