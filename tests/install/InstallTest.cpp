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

std::string ReadText(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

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
    TToolResult Installed = Session.Tool({CMakeCommand, "--install", BuildDir, "--prefix", Prefix.string()}, WaitLong);
    ASSERT_EQ(Installed.ExitCode, 0) << Installed.Output;
    Program = (Prefix / "lib/ovrelpad").string();
  }

  void TearDown() override {
    // A folder made read-only for the test is given back its write bit, so it can be removed.
    std::error_code Ec;
    fs::permissions(Program, fs::perms::owner_write, fs::perm_options::add, Ec);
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
  for (const TInstalledEntry& Entry : InstalledEntries) {
    SCOPED_TRACE(Entry.Path);
    fs::path Path = Prefix / Entry.Path;
    ASSERT_TRUE(fs::exists(Path));
    if (Entry.Kind == ekLink) {
      EXPECT_TRUE(fs::is_symlink(Path));
      EXPECT_EQ(fs::canonical(Path), fs::canonical(Prefix / Entry.Target));
    }
    if (Entry.Kind == ekProgram) {
      EXPECT_EQ(access(Path.c_str(), X_OK), 0);
    }
  }
}

TEST_F(InstallTest, DesktopEntryStartsTheInstalledEditorForScriptsAndPages) {
  fs::path Entry = Prefix / "share/applications/ovrelpad.desktop";
  std::string Text = ReadText(Entry);
  EXPECT_NE(Text.find("Exec=\"" + (Prefix / "bin/ovrelpad").string() + "\" %f\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("MimeType=text/x-ovrel;application/x-ovrel-page;\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("Name[zh_CN]="), std::string::npos);
  EXPECT_NE(Text.find("Icon=ovrelpad\n"), std::string::npos);
  TToolResult Valid = Session.Tool({"desktop-file-validate", Entry.string()});
  EXPECT_EQ(Valid.ExitCode, 0) << Valid.Output;

  std::string Types = ReadText(Prefix / "share/mime/packages/ovrelpad.xml");
  for (const char* Expected : {"type=\"text/x-ovrel\"", "<glob pattern=\"*.ov\"/>", "type=\"application/x-ovrel-page\"",
                               "<glob pattern=\"*.ovp\"/>"}) {
    EXPECT_NE(Types.find(Expected), std::string::npos) << Expected;
  }
}

TEST_F(InstallTest, InstalledConsoleInterpreterRunsAScriptFromAnotherFolder) {
  WriteText(Work / "sum.ov", "println(\"6 x 7 = \", 6 * 7);\r\n");
  TToolResult Run = Session.Tool({"sh", "-c", "cd \"$1\" && \"$2\" sum.ov", "sh", Work.string(),
                                  (Prefix / "bin/ovrel_con").string()});
  EXPECT_EQ(Run.ExitCode, 0);
  EXPECT_EQ(Run.Output, "6 x 7 = 42\n");
}

// The page servers come from a library beside the program, found through the link in bin too;
// a malformed server command is answered by that library without a server starting.
TEST_F(InstallTest, InstalledConsoleInterpreterLoadsItsPageServersFromItsOwnFolder) {
  TToolResult Run = Session.Tool({"sh", "-c", "cd \"$1\" && \"$2\" --serve . --no-such-option 2>&1", "sh",
                                  Work.string(), (Prefix / "bin/ovrel_con").string()});
  EXPECT_EQ(Run.ExitCode, 2);
  EXPECT_EQ(Run.Output.rfind("ovrel_con: unknown option --no-such-option\nusage: ovrel_con --serve DIR", 0), 0u)
      << Run.Output;
}

// The program folder is not the user's to write: the scratch copy that Run hands the interpreter
// goes to the user's runtime folder. Root may write anywhere, so as root the editor runs as
// nobody; others find the folder made read-only.
TEST_F(InstallTest, InstalledEditorRunsFromAnotherFolderWithItsScratchCopyInTheRuntimeFolder) {
  WriteText(Work / "sum.ov", "println(\"6 x 7 = \", 6 * 7);\r\n");
  std::vector<std::string> Command = {(Prefix / "bin/ovrelpad").string(), "sum.ov"};
  std::vector<std::string> Extra;
  fs::path Runtime = fs::path(Session.Folder()) / "run";
  if (geteuid() == 0) {
    chmod(Session.Folder().c_str(), 0711);
    for (const char* Sub : {"run", "config", "cache", "work"})
      ASSERT_EQ(chown((fs::path(Session.Folder()) / Sub).c_str(), NobodyId, NobodyId), 0);
    chown((Work / "sum.ov").c_str(), NobodyId, NobodyId);
    Command.insert(Command.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    Extra.push_back("HOME=" + Work.string());
  } else {
    fs::permissions(Program, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  pid_t Editor = Session.Start(Command, Work.string(), Extra);
  TWindowId Window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape((Work / "sum.ov").string()) + "\\]$");
  ASSERT_NE(Window, 0u) << "the installed editor's window did not appear";
  Session.Focus(Window);
  Session.Type("// edited");
  Session.Key({"Return", "F9"});

  // The scratch copy runs as the document it stands for, under the document's name.
  TWindowId Runner = Session.WaitForWindow("^sum\\.ov - Ovrel");
  ASSERT_NE(Runner, 0u) << "no interpreter window";
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Runtime))
    if (IsScratchName(Entry.path().filename().string())) Names.push_back(Entry.path().filename().string());
  ASSERT_EQ(Names.size(), 1u);
  fs::path Scratch = Runtime / Names[0];
  EXPECT_FALSE(fs::exists(fs::path(Program) / Names[0]));
  std::string Output;
  EXPECT_TRUE(WaitUntil([&] {
    Session.Focus(Runner);
    Session.Click(Runner, 200, 120);
    Session.Key({"ctrl+a", "ctrl+c"});
    return (Output = Session.ClipboardText()).find("6 x 7 = 42") != std::string::npos;
  })) << Output;

  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Prompt, 0u);
  Session.Focus(Prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
  EXPECT_FALSE(fs::exists(Scratch));
}

}  // namespace
