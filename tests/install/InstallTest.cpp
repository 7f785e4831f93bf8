// The installed editor: the build installed into a temporary prefix with cmake --install, the
// installed files checked, and the installed programs run from another folder, the editor on a
// virtual display with its program folder not writable.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "XSession.h"

namespace {

namespace fs = std::filesystem;

const std::string BuildDir = OVR_BUILD_DIR;
const std::string CMakeCommand = OVR_CMAKE_COMMAND;
constexpr uid_t NobodyId = 65534;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& Text) { std::ofstream(path, std::ios::binary) << Text; }

enum TEntryKind { ekProgram, ekFile, ekLink };

struct TInstalledEntry {
  const char* Path;  // under the prefix
  TEntryKind Kind;
  const char* Target;  // for a link: what it leads to, under the prefix
};

const TInstalledEntry InstalledEntries[] = {
    {"lib/ovrelpad/ovrelpad", ekProgram, nullptr},
    {"lib/ovrelpad/libovrel.so", ekFile, nullptr},
    {"lib/ovrelpad/libovrel_serve.so", ekFile, nullptr},
    {"lib/ovrelpad/ovrel_con", ekProgram, nullptr},
    {"lib/ovrelpad/ovrel", ekProgram, nullptr},
    {"lib/ovrelpad/docs/documents/index.htm", ekFile, nullptr},
    {"bin/ovrelpad", ekLink, "lib/ovrelpad/ovrelpad"},
    {"bin/ovrel_con", ekLink, "lib/ovrelpad/ovrel_con"},
    {"share/applications/ovrelpad.desktop", ekFile, nullptr},
    {"share/mime/packages/ovrelpad.xml", ekFile, nullptr},
    {"share/icons/hicolor/scalable/apps/ovrelpad.svg", ekFile, nullptr},
};

class InstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    Prefix = fs::path(Session.Folder()) / "prefix";
    Work = fs::path(Session.Folder()) / "work";
    fs::create_directories(Work);
    TToolResult installed = Session.Tool({CMakeCommand, "--install", BuildDir, "--prefix", Prefix.string()}, WaitLong);
    ASSERT_EQ(installed.ExitCode, 0) << installed.Output;
    Program = (Prefix / "lib/ovrelpad").string();
  }

  void TearDown() override {
    // A folder made read-only for the test is given back its write bit, so it can be removed.
    std::error_code ec;
    fs::permissions(Program, fs::perms::owner_write, fs::perm_options::add, ec);
    if (!HasFailure()) return;
    Session.KeepFolder();
    std::cerr << "The failed test's files are in " << Session.Folder() << "\n";
  }

  TXSession Session;
  fs::path Prefix;
  fs::path Work;
  std::string Program;
};

TEST_F(InstallTest, EverythingLiesInItsPlace) {
  for (const TInstalledEntry& entry : InstalledEntries) {
    SCOPED_TRACE(entry.Path);
    fs::path path = Prefix / entry.Path;
    ASSERT_TRUE(fs::exists(path));
    if (entry.Kind == ekLink) {
      EXPECT_TRUE(fs::is_symlink(path));
      EXPECT_EQ(fs::canonical(path), fs::canonical(Prefix / entry.Target));
    }
    if (entry.Kind == ekProgram) {
      EXPECT_EQ(access(path.c_str(), X_OK), 0);
    }
  }
}

TEST_F(InstallTest, DesktopEntryStartsTheInstalledEditorForScriptsAndPages) {
  fs::path entry = Prefix / "share/applications/ovrelpad.desktop";
  std::string text = ReadText(entry);
  EXPECT_NE(text.find("Exec=\"" + (Prefix / "bin/ovrelpad").string() + "\" %f\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=text/x-ovrel;application/x-ovrel-page;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name[zh_CN]="), std::string::npos);
  EXPECT_NE(text.find("Icon=ovrelpad\n"), std::string::npos);
  TToolResult valid = Session.Tool({"desktop-file-validate", entry.string()});
  EXPECT_EQ(valid.ExitCode, 0) << valid.Output;

  std::string types = ReadText(Prefix / "share/mime/packages/ovrelpad.xml");
  for (const char* expected : {"type=\"text/x-ovrel\"", "<glob pattern=\"*.ov\"/>", "type=\"application/x-ovrel-page\"",
                               "<glob pattern=\"*.ovp\"/>"}) {
    EXPECT_NE(types.find(expected), std::string::npos) << expected;
  }
}

TEST_F(InstallTest, InstalledConsoleInterpreterRunsAScriptFromAnotherFolder) {
  WriteText(Work / "sum.ov", "println(\"6 x 7 = \", 6 * 7);\r\n");
  TToolResult run = Session.Tool({"sh", "-c", "cd \"$1\" && \"$2\" sum.ov", "sh", Work.string(),
                                  (Prefix / "bin/ovrel_con").string()});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, "6 x 7 = 42\n");
}

// The page servers come from a library beside the program, found through the link in bin too;
// a malformed server command is answered by that library without a server starting.
TEST_F(InstallTest, InstalledConsoleInterpreterLoadsItsPageServersFromItsOwnFolder) {
  TToolResult run = Session.Tool({"sh", "-c", "cd \"$1\" && \"$2\" --serve . --no-such-option 2>&1", "sh",
                                  Work.string(), (Prefix / "bin/ovrel_con").string()});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_EQ(run.Output.rfind("ovrel_con: unknown option --no-such-option\nusage: ovrel_con --serve DIR", 0), 0u)
      << run.Output;
}

// The program folder is not the user's to write: the scratch copy that run hands the interpreter
// goes to the user's runtime folder. Root may write anywhere, so as root the editor runs as
// nobody; others find the folder made read-only.
TEST_F(InstallTest, InstalledEditorRunsFromAnotherFolderWithItsScratchCopyInTheRuntimeFolder) {
  WriteText(Work / "sum.ov", "println(\"6 x 7 = \", 6 * 7);\r\n");
  std::vector<std::string> command = {(Prefix / "bin/ovrelpad").string(), "sum.ov"};
  std::vector<std::string> extra;
  fs::path runtime = fs::path(Session.Folder()) / "run";
  if (geteuid() == 0) {
    chmod(Session.Folder().c_str(), 0711);
    for (const char* sub : {"run", "config", "cache", "work"})
      ASSERT_EQ(chown((fs::path(Session.Folder()) / sub).c_str(), NobodyId, NobodyId), 0);
    chown((Work / "sum.ov").c_str(), NobodyId, NobodyId);
    command.insert(command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    extra.push_back("HOME=" + Work.string());
  } else {
    fs::permissions(Program, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  pid_t editor = Session.Start(command, Work.string(), extra);
  TWindowId window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape((Work / "sum.ov").string()) + "\\]$");
  ASSERT_NE(window, 0u) << "the installed editor's window did not appear";
  Session.Focus(window);
  Session.Type("// edited");
  Session.Key({"Return", "F9"});

  // The scratch copy runs as the document it stands for, under the document's name.
  TWindowId runner = Session.WaitForWindow("^sum\\.ov - Ovrel");
  ASSERT_NE(runner, 0u) << "no interpreter window";
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(runtime))
    if (IsScratchName(entry.path().filename().string())) names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), 1u);
  fs::path scratch = runtime / names[0];
  EXPECT_FALSE(fs::exists(fs::path(Program) / names[0]));
  std::string output;
  EXPECT_TRUE(WaitUntil([&] {
    Session.Focus(runner);
    Session.Click(runner, 200, 120);
    Session.Key({"ctrl+a", "ctrl+c"});
    return (output = Session.ClipboardText()).find("6 x 7 = 42") != std::string::npos;
  })) << output;

  Session.Focus(window);
  Session.Key({"ctrl+x"});
  TWindowId prompt = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(prompt, 0u);
  Session.Focus(prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
  EXPECT_FALSE(fs::exists(scratch));
}

}  // namespace
