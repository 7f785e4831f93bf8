// The editor's comforts as a person uses them on a virtual X display: go to line, line comments,
// auto-indent, completion after ".", and several files on the command line. Dropped files are
// tested on the widget itself with a real drop event (tests/ui): a drag between programs cannot
// be driven through XTEST.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "XSession.h"

namespace {

const std::string OutDir = OVR_OUT_DIR;
const std::string EditorProgram = OutDir + "/ovrelpad";

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::string EditorTitle(const std::string& FileName) { return "^Ovrel PAD - \\[" + RegexEscape(FileName) + "\\]$"; }

class EditorAidsE2e : public ::testing::Test {
protected:
  void TearDown() override {
    if (!HasFailure()) return;
    Session.KeepFolder();
    std::cerr << "The failed test's files are in " << Session.Folder() << "\n";
  }

  std::string FilePath(const std::string& Name) const { return Session.Folder() + "/" + Name; }
  std::string WriteScript(const std::string& Name, const std::string& Bytes) {
    std::ofstream(FilePath(Name), std::ios::binary) << Bytes;
    return FilePath(Name);
  }
  // Starts the editor on files and waits until the first one's window has the focus.
  TWindowId StartEditor(const std::vector<std::string>& Files, pid_t& Pid) {
    std::vector<std::string> Arguments = {EditorProgram};
    Arguments.insert(Arguments.end(), Files.begin(), Files.end());
    Pid = Session.Start(Arguments);
    TWindowId Window = Session.WaitForWindow(EditorTitle(Files.front()));
    if (Window) Session.Focus(Window);
    return Window;
  }
  void SaveAndClose(pid_t Editor) {
    Session.Key({"ctrl+s", "ctrl+x"});
    EXPECT_EQ(Session.WaitExit(Editor), 0);
  }

  TXSession Session;
};

TEST_F(EditorAidsE2e, GoToLineThenCommentTheLine) {
  std::string Script = WriteScript("lines.ov", "a;\r\nb;\r\nc;\r\n  d;\r\ne;\r\n");
  pid_t Editor = 0;
  TWindowId Window = StartEditor({Script}, Editor);
  ASSERT_NE(Window, 0u);
  Session.Key({"ctrl+g"});
  TWindowId Dialog = Session.WaitForWindow("^转到行$");
  ASSERT_NE(Dialog, 0u) << "no go-to-line dialog";
  Session.Focus(Dialog);
  Session.Key({"ctrl+a"});
  Session.Type("4");
  Session.Key({"Return"});
  ASSERT_TRUE(Session.WaitForNoWindow("^转到行$"));
  Session.Focus(Window);
  Session.Key({"ctrl+slash", "Down", "ctrl+slash", "Up", "Up", "ctrl+slash", "ctrl+slash"});
  SaveAndClose(Editor);
  EXPECT_EQ(ReadBytes(Script), "a;\r\nb;\r\nc;\r\n  // d;\r\n// e;\r\n");
}

// A new file name on the command line is an empty document of that name; typing in it indents
// blocks and completes a string's method from the kernel's list.
TEST_F(EditorAidsE2e, AutoIndentAndCompletionAfterADot) {
  std::string Script = FilePath("typed.ov");
  pid_t Editor = 0;
  TWindowId Window = StartEditor({Script}, Editor);
  ASSERT_NE(Window, 0u);
  Session.Type("if (x) {");
  Session.Key({"Return"});
  Session.Type("s = \"abc\".upp");
  Session.Key({"Return"});
  Session.Type("();");
  Session.Key({"Return"});
  Session.Type("}");
  SaveAndClose(Editor);
  EXPECT_EQ(ReadBytes(Script), "if (x) {\r\n    s = \"abc\".upper();\r\n}\r\n");
}

TEST_F(EditorAidsE2e, SeveralFilesOnTheCommandLineOpenInWindowsOfTheirOwn) {
  std::string A = WriteScript("a.ov", "a;\r\n"), B = WriteScript("b.ov", "b;\r\n");
  std::string C = FilePath("c.ov");  // not there yet: an empty document of that name
  pid_t Editor = 0;
  TWindowId First = StartEditor({A, B, C}, Editor);
  ASSERT_NE(First, 0u);
  TWindowId Second = Session.WaitForWindow(EditorTitle(B));
  TWindowId Third = Session.WaitForWindow(EditorTitle(C));
  ASSERT_NE(Second, 0u);
  ASSERT_NE(Third, 0u);
  pid_t SecondPid = Session.WindowPid(Second), ThirdPid = Session.WindowPid(Third);
  EXPECT_NE(SecondPid, Editor);
  EXPECT_NE(ThirdPid, Editor);
  EXPECT_NE(SecondPid, ThirdPid);
  for (TWindowId Window : {Third, Second}) {
    Session.Focus(Window);
    Session.Key({"ctrl+x"});
  }
  EXPECT_TRUE(WaitUntil([&] { return !Session.Running(SecondPid) && !Session.Running(ThirdPid); }));
  Session.Focus(First);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
  EXPECT_EQ(ReadBytes(A), "a;\r\n");
}

}  // namespace
