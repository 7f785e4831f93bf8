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

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
  std::string WriteScript(const std::string& Name, const std::string& bytes) {
    std::ofstream(FilePath(Name), std::ios::binary) << bytes;
    return FilePath(Name);
  }
  // Starts the editor on files and waits until the first one's window has the focus.
  TWindowId StartEditor(const std::vector<std::string>& files, pid_t& pid) {
    std::vector<std::string> arguments = {EditorProgram};
    arguments.insert(arguments.end(), files.begin(), files.end());
    pid = Session.Start(arguments);
    TWindowId window = Session.WaitForWindow(EditorTitle(files.front()));
    if (window) Session.Focus(window);
    return window;
  }
  void SaveAndClose(pid_t editor) {
    Session.Key({"ctrl+s", "ctrl+x"});
    EXPECT_EQ(Session.WaitExit(editor), 0);
  }

  TXSession Session;
};

TEST_F(EditorAidsE2e, GoToLineThenCommentTheLine) {
  std::string script = WriteScript("lines.ov", "a;\r\nb;\r\nc;\r\n  d;\r\ne;\r\n");
  pid_t editor = 0;
  TWindowId window = StartEditor({script}, editor);
  ASSERT_NE(window, 0u);
  Session.Key({"ctrl+g"});
  TWindowId dialog = Session.WaitForWindow("^转到行$");
  ASSERT_NE(dialog, 0u) << "no go-to-line dialog";
  Session.Focus(dialog);
  Session.Key({"ctrl+a"});
  Session.Type("4");
  Session.Key({"Return"});
  ASSERT_TRUE(Session.WaitForNoWindow("^转到行$"));
  Session.Focus(window);
  Session.Key({"ctrl+slash", "Down", "ctrl+slash", "Up", "Up", "ctrl+slash", "ctrl+slash"});
  SaveAndClose(editor);
  EXPECT_EQ(ReadBytes(script), "a;\r\nb;\r\nc;\r\n  // d;\r\n// e;\r\n");
}

// A new file name on the command line is an empty document of that name; typing in it indents
// blocks and completes a string's method from the kernel's list.
TEST_F(EditorAidsE2e, AutoIndentAndCompletionAfterADot) {
  std::string script = FilePath("typed.ov");
  pid_t editor = 0;
  TWindowId window = StartEditor({script}, editor);
  ASSERT_NE(window, 0u);
  Session.Type("if (x) {");
  Session.Key({"Return"});
  Session.Type("s = \"abc\".upp");
  Session.Key({"Return"});
  Session.Type("();");
  Session.Key({"Return"});
  Session.Type("}");
  SaveAndClose(editor);
  EXPECT_EQ(ReadBytes(script), "if (x) {\r\n    s = \"abc\".upper();\r\n}\r\n");
}

TEST_F(EditorAidsE2e, SeveralFilesOnTheCommandLineOpenInWindowsOfTheirOwn) {
  std::string a = WriteScript("a.ov", "a;\r\n"), b = WriteScript("b.ov", "b;\r\n");
  std::string c = FilePath("c.ov");  // not there yet: an empty document of that name
  pid_t editor = 0;
  TWindowId first = StartEditor({a, b, c}, editor);
  ASSERT_NE(first, 0u);
  TWindowId second = Session.WaitForWindow(EditorTitle(b));
  TWindowId third = Session.WaitForWindow(EditorTitle(c));
  ASSERT_NE(second, 0u);
  ASSERT_NE(third, 0u);
  pid_t secondPid = Session.WindowPid(second), thirdPid = Session.WindowPid(third);
  EXPECT_NE(secondPid, editor);
  EXPECT_NE(thirdPid, editor);
  EXPECT_NE(secondPid, thirdPid);
  for (TWindowId window : {third, second}) {
    Session.Focus(window);
    Session.Key({"ctrl+x"});
  }
  EXPECT_TRUE(WaitUntil([&] { return !Session.Running(secondPid) && !Session.Running(thirdPid); }));
  Session.Focus(first);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
  EXPECT_EQ(ReadBytes(a), "a;\r\n");
}

}  // namespace
