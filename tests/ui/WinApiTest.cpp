// Starting programs, finding files and saving files safely.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "UiTestSupport.h"
#include "SysUtils.h"
#include "WinApi.h"

namespace {

// Checks the helpers that start programs, open documents, find files by pattern, claim scratch
// names, save through links and report file errors by name. Tests that need a real child process
// clear the start hook first. Otherwise launches are recorded in Started. Path and Dir from the
// base fixture point at a per-test folder.
class WinApiTest : public TUiTest {};

// The started program gets exactly the arguments given: nothing is split, quoted or expanded.
TEST_F(WinApiTest, StartProcessPassesTheArgumentsUnchanged) {
  // Clearing the hook makes the shell really run rather than only being recorded.
  SetStartProcessHook(nullptr);
  std::string Out = Path("args.txt");
  // The script writes to a .part file and then renames it, so the poll below only ever sees the
  // finished file. Its output is $# followed by each argument, each ending in "|".
  std::string Script = "printf '%s|' \"$#\" \"$@\" > '" + Out + ".part' && mv '" + Out + ".part' '" + Out + "'";
  // "sh" becomes $0, which leaves three arguments: a spaced one, one with quotes and $HOME that
  // must not be expanded, and an empty one.
  ASSERT_TRUE(StartProcess({"/bin/sh", "-c", Script, "sh", "a b", "\"c\" $HOME", ""}));
  // The poll waits at most 500 × 10 ms, which is 5 seconds.
  for (int I = 0; I < 500 && !std::filesystem::exists(Out); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadFile(Out), "3|a b|\"c\" $HOME||");
  EXPECT_FALSE(StartProcess({Path("no-such-program"), "x"}));
  // A program that does not exist and an empty argument list both report failure.
  EXPECT_FALSE(StartProcess({}));
}

TEST_F(WinApiTest, ShellOpenHandsTheDocumentToXdgOpen) {
  ASSERT_TRUE(ShellOpen(Path("a b.htm")));
  ASSERT_EQ(Started().size(), 1u);
  EXPECT_EQ(Started()[0], (std::vector<std::string>{"xdg-open", Path("a b.htm")}));
}

TEST_F(WinApiTest, FindFilesMatchesNameDotStarWithAndWithoutExtension) {
  for (const char* Name : {"s_1", "s_1.x", "s_1.tmp.bak", "s_12", "t_1.x"}) WriteFile(Path(Name), "");
  // The pattern "s_1.*" also matches "s_1", which has no extension, but not "s_12" or "t_1.x". The
  // result is sorted because the order of found files is not fixed.
  std::vector<std::string> Found = FindFiles(Path("s_1.*"));
  std::sort(Found.begin(), Found.end());
  EXPECT_EQ(Found, (std::vector<std::string>{Path("s_1"), Path("s_1.tmp.bak"), Path("s_1.x")}));
  EXPECT_TRUE(FindFiles(Path("nothing/*")).empty());
}

// Two running windows never share a scratch name, even when their native ids are equal (on two
// displays); a name whose holder has gone is free again.
TEST_F(WinApiTest, ScratchNamesAreHeldByOneRunningWindow) {
  int First = -1, Second = -1, Third = -1;
  // The id is written as 8 hex digits. While the first name is held, the same id yields the next
  // number up, A1B3.
  EXPECT_EQ(ClaimScratchName(Path("p_"), 0xA1B2, First), Path("p_0000A1B2"));
  EXPECT_EQ(ClaimScratchName(Path("p_"), 0xA1B2, Second), Path("p_0000A1B3"));
  ASSERT_GE(First, 0);
  ASSERT_GE(Second, 0);
  close(First);
  // Closing the first descriptor frees its name, so it can be claimed again.
  EXPECT_EQ(ClaimScratchName(Path("p_"), 0xA1B2, Third), Path("p_0000A1B2"));
  close(Second);
  close(Third);
  int None = 0;
  // When the folder is missing, the name is still returned, but no descriptor is held (-1).
  EXPECT_EQ(ClaimScratchName("/nonexistent-folder/p_", 0xFF, None), "/nonexistent-folder/p_000000FF");
  EXPECT_EQ(None, -1);
}

TEST_F(WinApiTest, SavingThroughASymbolicLinkReplacesItsTarget) {
  WriteFile(Path("real.ov"), "old");
  std::filesystem::create_symlink(Path("real.ov"), Path("link.ov"));
  SaveFileReplacing(Path("link.ov"), "new");
  // The link stays a link, and only its target gets the new text.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ov")));
  EXPECT_EQ(ReadFile(Path("real.ov")), "new");
}

TEST_F(WinApiTest, SavingIntoAMissingFolderFailsWithItsName) {
  try {
    SaveFileReplacing(Path("none/a.ov"), "x");
    FAIL() << "no error";
  } catch (const EFCreateError& E) {
    // The message names the file and gives the system's reason.
    EXPECT_EQ(E.Message(), "Cannot create file \"" + Path("none/a.ov") + "\". No such file or directory");
  }
}

TEST_F(WinApiTest, ReadingAMissingFileFailsWithItsName) {
  try {
    ReadWholeFile(Path("none.ov"));
    FAIL() << "no error";
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(), "Cannot open file \"" + Path("none.ov") + "\". No such file or directory");
  }
}

TEST_F(WinApiTest, RuntimeFolderIsPrivate) {
  std::string Saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  // A set XDG_RUNTIME_DIR is used as it is, with a trailing slash added.
  setenv("XDG_RUNTIME_DIR", Dir().c_str(), 1);
  EXPECT_EQ(UserRuntimeDir(), Dir() + "/");
  unsetenv("XDG_RUNTIME_DIR");
  // Without it, a folder of the user's own is used, owned by the user and open to no one else
  // (0700).
  std::string Own = UserRuntimeDir();
  struct stat St {};
  ASSERT_EQ(stat(Own.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0700u);
  EXPECT_EQ(St.st_uid, getuid());
  // The variable is put back only if it had a value before.
  if (!Saved.empty()) setenv("XDG_RUNTIME_DIR", Saved.c_str(), 1);
}

}  // namespace
