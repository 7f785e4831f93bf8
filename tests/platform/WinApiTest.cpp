// Starting programs and finding files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "UiTestSupport.h"
#include "SysUtils.h"
#include "WinApi.h"

namespace {

// Tests for starting programs, opening documents and matching file names, run on the temporary
// folder that TUiTest's Path gives. The process tests clear the start hook so that real programs
// run, then wait for the files those programs leave behind. The ShellOpen test keeps the hook and
// checks the launch recorded in Started().
class WinApiTest : public TUiTest {};

// The started program gets exactly the arguments given: nothing is split, quoted or expanded.
TEST_F(WinApiTest, StartProcessPassesTheArgumentsUnchanged) {
  SetStartProcessHook(nullptr);
  std::string out = Path("args.txt");
  // The shell writes to a ".part" file and renames it when done, so the polling loop never reads a
  // half-written file.
  std::string script = "printf '%s|' \"$#\" \"$@\" > '" + out + ".part' && mv '" + out + ".part' '" + out + "'";
  // "sh" becomes $0, so "$#" counts the three arguments after it, the empty one included: "3|a
  // b|\"c\" $HOME||".
  ASSERT_TRUE(StartProcess({"/bin/sh", "-c", script, "sh", "a b", "\"c\" $HOME", ""}));
  // Waits at most 500 × 10 ms, five seconds.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(out), "3|a b|\"c\" $HOME||");
  EXPECT_FALSE(StartProcess({Path("no-such-program"), "x"}));
  EXPECT_FALSE(StartProcess({}));
}

// A program can be started in another folder; one that has ended does not stay a zombie, even
// while the editor starts nothing more.
TEST_F(WinApiTest, StartedProgramsRunInTheirFolderAndAreCollected) {
  SetStartProcessHook(nullptr);
  std::filesystem::create_directory(Path("work"));
  std::string out = Path("pid.txt");
  std::string script = "pwd > '" + out + ".part' && echo $$ >> '" + out + ".part' && mv '" + out + ".part' '" + out + "'";
  ASSERT_TRUE(StartProcess({"/bin/sh", "-c", script}, Path("work")));
  for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream lines(ReadFile(out));
  std::string folder, pid;
  std::getline(lines, folder);
  std::getline(lines, pid);
  EXPECT_EQ(folder, Path("work"));
  ASSERT_FALSE(pid.empty());
  const std::string proc = "/proc/" + pid;
  // A zombie keeps its /proc entry until it is reaped, so waiting up to ten seconds for the entry
  // to go shows the ended program was collected.
  for (int i = 0; i < 1000 && std::filesystem::exists(proc); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(proc)) << "the ended program is still a zombie";
  EXPECT_FALSE(StartProcess({"/bin/true"}, Path("no-such-folder")));
}

TEST_F(WinApiTest, ShellOpenHandsTheDocumentToXdgOpen) {
  ASSERT_TRUE(ShellOpen(Path("a b.htm")));
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{"xdg-open", Path("a b.htm")}));
}

TEST_F(WinApiTest, FindFilesMatchesNameDotStarWithAndWithoutExtension) {
  for (const char* name : {"s_1", "s_1.x", "s_1.tmp.bak", "s_12", "t_1.x"}) WriteFile(Path(name), "");
  std::vector<std::string> found = FindFiles(Path("s_1.*"));
  std::sort(found.begin(), found.end());
  // "s_12" and "t_1.x" stay out: the stem must be exactly "s_1", followed by nothing or by a dot.
  EXPECT_EQ(found, (std::vector<std::string>{Path("s_1"), Path("s_1.tmp.bak"), Path("s_1.x")}));
  EXPECT_TRUE(FindFiles(Path("nothing/*")).empty());
}

}  // namespace
