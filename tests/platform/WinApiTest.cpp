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

class WinApiTest : public TUiTest {};

// The started program gets exactly the arguments given: nothing is split, quoted or expanded.
TEST_F(WinApiTest, StartProcessPassesTheArgumentsUnchanged) {
  SetStartProcessHook(nullptr);
  std::string Out = Path("args.txt");
  std::string Script = "printf '%s|' \"$#\" \"$@\" > '" + Out + ".part' && mv '" + Out + ".part' '" + Out + "'";
  ASSERT_TRUE(StartProcess({"/bin/sh", "-c", Script, "sh", "a b", "\"c\" $HOME", ""}));
  for (int I = 0; I < 500 && !std::filesystem::exists(Out); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(Out), "3|a b|\"c\" $HOME||");
  EXPECT_FALSE(StartProcess({Path("no-such-program"), "x"}));
  EXPECT_FALSE(StartProcess({}));
}

// A program can be started in another folder; one that has ended does not stay a zombie, even
// while the editor starts nothing more.
TEST_F(WinApiTest, StartedProgramsRunInTheirFolderAndAreCollected) {
  SetStartProcessHook(nullptr);
  std::filesystem::create_directory(Path("work"));
  std::string Out = Path("pid.txt");
  std::string Script = "pwd > '" + Out + ".part' && echo $$ >> '" + Out + ".part' && mv '" + Out + ".part' '" + Out + "'";
  ASSERT_TRUE(StartProcess({"/bin/sh", "-c", Script}, Path("work")));
  for (int I = 0; I < 1000 && !std::filesystem::exists(Out); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::istringstream Lines(ReadFile(Out));
  std::string Folder, Pid;
  std::getline(Lines, Folder);
  std::getline(Lines, Pid);
  EXPECT_EQ(Folder, Path("work"));
  ASSERT_FALSE(Pid.empty());
  const std::string Proc = "/proc/" + Pid;
  for (int I = 0; I < 1000 && std::filesystem::exists(Proc); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(std::filesystem::exists(Proc)) << "the ended program is still a zombie";
  EXPECT_FALSE(StartProcess({"/bin/true"}, Path("no-such-folder")));
}

TEST_F(WinApiTest, ShellOpenHandsTheDocumentToXdgOpen) {
  ASSERT_TRUE(ShellOpen(Path("a b.htm")));
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{"xdg-open", Path("a b.htm")}));
}

TEST_F(WinApiTest, FindFilesMatchesNameDotStarWithAndWithoutExtension) {
  for (const char* Name : {"s_1", "s_1.x", "s_1.tmp.bak", "s_12", "t_1.x"}) WriteFile(Path(Name), "");
  std::vector<std::string> Found = FindFiles(Path("s_1.*"));
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, (std::vector<std::string>{Path("s_1"), Path("s_1.tmp.bak"), Path("s_1.x")}));
  EXPECT_TRUE(FindFiles(Path("nothing/*")).empty());
}

}  // namespace
