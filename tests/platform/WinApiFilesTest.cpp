// Reading and saving scripts and the editor's scratch files, on real files: what a save keeps
// (permissions, owner, hard links), what it refuses, what a save killed half-way leaves, and
// which files are never opened.

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CodePage.h"
#include "SysUtils.h"
#include "WinApi.h"

namespace {

constexpr uid_t NobodyId = 65534;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// The names in a folder, sorted, one per line.
std::string Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& name : names) text += name + "\n";
  return text;
}

// The message of what work raised, or "" when it raised nothing.
std::string Failure(const std::function<void()>& work) {
  try {
    work();
  } catch (const Exception& e) {
    return e.Message();
  }
  return std::string();
}

// Runs work in a child process and answers what it wrote to the pipe it is given, with the
// child's exit status.
struct TChildResult {
  std::string Output;
  int Status = 0;
};

TChildResult InChild(const std::function<std::string()>& work) {
  int ends[2];
  EXPECT_EQ(pipe(ends), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    std::string out;
    try {
      out = work();
    } catch (const Exception& e) {
      out = "raised: " + e.Message();
    }
    (void)!write(ends[1], out.data(), out.size());
    _exit(0);
  }
  close(ends[1]);
  TChildResult result;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) result.Output.append(buffer, static_cast<size_t>(n));
  close(ends[0]);
  waitpid(pid, &result.Status, 0);
  return result;
}

// Work as an ordinary user: the administrator may write every file, so when the tests run as
// root, work runs in a child that became "nobody"; otherwise it runs as the user running the
// tests. Answers what work answers, or "raised: " and the message of what it raised.
std::string AsOrdinaryUser(const std::function<std::string()>& work) {
  if (geteuid() != 0) {
    try {
      return work();
    } catch (const Exception& e) {
      return "raised: " + e.Message();
    }
  }
  return InChild([&] {
           if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) return std::string("no nobody");
           return work();
         }).Output;
}

class WinApiFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/ovrelpad-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
    // An ordinary user (see AsOrdinaryUser) must reach the files.
    chmod(FDir.c_str(), 0755);
  }
  void TearDown() override {
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir, ec))
      if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
    std::filesystem::remove_all(FDir, ec);
  }
  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }
  std::string Sub(const std::string& Name, mode_t Mode) const {
    std::filesystem::create_directory(Path(Name));
    chmod(Path(Name).c_str(), Mode);
    return Path(Name);
  }

  std::string FDir;
};

std::string Gbk(const char* utf8) { return Utf8ToAnsi(utf8); }

// ---- what a save keeps ----

TEST_F(WinApiFiles, SaveKeepsPermissionsAndHardLinks) {
  WriteFile(Path("a.ov"), "old");
  chmod(Path("a.ov").c_str(), 0640);
  ASSERT_EQ(link(Path("a.ov").c_str(), Path("b.ov").c_str()), 0);
  ino_t inode = StatOf(Path("a.ov")).st_ino;
  SaveFileReplacing(Path("a.ov"), "new text");
  EXPECT_EQ(ReadFile(Path("a.ov")), "new text");
  EXPECT_EQ(ReadFile(Path("b.ov")), "new text");
  struct stat st = StatOf(Path("a.ov"));
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(st.st_ino, inode);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Shorter than before: nothing of the old text stays at the end.
  SaveFileReplacing(Path("b.ov"), "x");
  EXPECT_EQ(ReadFile(Path("a.ov")), "x");
  EXPECT_EQ(Listing(FDir), "a.ov\nb.ov\n");
}

TEST_F(WinApiFiles, ASingleLinkedFileIsReplacedAndKeepsItsPermissions) {
  WriteFile(Path("a.ov"), "old");
  chmod(Path("a.ov").c_str(), 0604);
  SaveFileReplacing(Path("a.ov"), "new");
  EXPECT_EQ(ReadFile(Path("a.ov")), "new");
  EXPECT_EQ(StatOf(Path("a.ov")).st_mode & 07777, 0604u);
  EXPECT_EQ(Listing(FDir), "a.ov\n");
}

TEST_F(WinApiFiles, ANewFileGetsThePermissionsOfTheUmask) {
  struct TCase {
    mode_t Umask;
    mode_t Expected;
  } const cases[] = {{022, 0644}, {027, 0640}, {077, 0600}};
  mode_t saved = umask(022);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Umask);
    umask(c.Umask);
    std::string file = Path("new" + std::to_string(c.Umask) + ".ov");
    SaveFileReplacing(file, "x");
    EXPECT_EQ(StatOf(file).st_mode & 07777, c.Expected);
  }
  umask(saved);
}

TEST_F(WinApiFiles, SavingThroughASymbolicLinkReplacesItsTarget) {
  WriteFile(Path("real.ov"), "old");
  std::filesystem::create_symlink(Path("real.ov"), Path("link.ov"));
  SaveFileReplacing(Path("link.ov"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link.ov")));
  EXPECT_EQ(ReadFile(Path("real.ov")), "new");
}

// ---- what a save refuses ----

TEST_F(WinApiFiles, AReadOnlyFileIsRefusedAndKept) {
  WriteFile(Path("ro.ov"), "old");
  chmod(Path("ro.ov").c_str(), 0444);
  EXPECT_EQ(Failure([&] { SaveFileReplacing(Path("ro.ov"), "new"); }), Gbk("文件“") + Path("ro.ov") + Gbk("”是只读的，没有保存。"));
  EXPECT_EQ(ReadFile(Path("ro.ov")), "old");
  EXPECT_EQ(Listing(FDir), "ro.ov\n");
}

// Another user's file in a folder where everyone may make files: replacing it would take the
// file away from its owner.
TEST_F(WinApiFiles, AnotherUsersFileIsRefusedAndKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only the administrator can make a file that belongs to another user here";
  std::string shared = Sub("shared", 0777);
  WriteFile(shared + "/theirs.ov", "old");
  chmod((shared + "/theirs.ov").c_str(), 0644);
  std::string result = AsOrdinaryUser([&] {
    SaveFileReplacing(shared + "/theirs.ov", "new");
    return std::string("saved");
  });
  EXPECT_EQ(result, "raised: " + Gbk("没有写文件“") + shared + "/theirs.ov" + Gbk("”的权限，没有保存。"));
  EXPECT_EQ(ReadFile(shared + "/theirs.ov"), "old");
  EXPECT_EQ(Listing(shared), "theirs.ov\n");
}

TEST_F(WinApiFiles, AnythingButARegularFileIsRefused) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(Path("dir"));
  struct TCase {
    std::string File;
    const char* Kind;
  } const cases[] = {{Path("fifo"), "管道"}, {Path("dir"), "文件夹"}, {"/dev/null", "设备"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    EXPECT_EQ(Failure([&] { SaveFileReplacing(c.File, "x"); }), Gbk("“") + c.File + Gbk("”是") + Gbk(c.Kind) + Gbk("，不是普通文件，没有保存。"));
  }
}

TEST_F(WinApiFiles, SavingIntoAMissingFolderFailsWithItsName) {
  EXPECT_EQ(Failure([&] { SaveFileReplacing(Path("none/a.ov"), "x"); }),
            "Cannot create file \"" + Path("none/a.ov") + "\". No such file or directory");
}

// ---- written in place ----

// A folder where the user may make no file, holding a file the user may write: the file is
// written over, and nothing else appears.
TEST_F(WinApiFiles, AWritableFileInAClosedFolderIsWrittenInPlace) {
  std::string closed = Sub("closed", 0755);
  WriteFile(closed + "/a.ov", "the old text");
  chmod((closed + "/a.ov").c_str(), 0666);
  chmod(closed.c_str(), 0555);
  ino_t inode = StatOf(closed + "/a.ov").st_ino;
  std::string result = AsOrdinaryUser([&] {
    if (DirectoryWritable(closed)) return std::string("this user makes files in the closed folder");
    SaveFileReplacing(closed + "/a.ov", "new");
    return std::string("saved");
  });
  EXPECT_EQ(result, "saved");
  EXPECT_EQ(ReadFile(closed + "/a.ov"), "new");
  EXPECT_EQ(StatOf(closed + "/a.ov").st_ino, inode);
  EXPECT_EQ(Listing(closed), "a.ov\n");
}

// Another user's file that the user may write, in a folder where everyone makes files: written
// in place, it stays the other user's.
TEST_F(WinApiFiles, AnotherUsersWritableFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only the administrator can make a file that belongs to another user here";
  std::string shared = Sub("shared", 0777);
  WriteFile(shared + "/group.ov", "old");
  chmod((shared + "/group.ov").c_str(), 0666);
  std::string result = AsOrdinaryUser([&] {
    SaveFileReplacing(shared + "/group.ov", "new");
    return std::string("saved");
  });
  EXPECT_EQ(result, "saved");
  EXPECT_EQ(ReadFile(shared + "/group.ov"), "new");
  EXPECT_EQ(StatOf(shared + "/group.ov").st_uid, 0u);
  EXPECT_EQ(StatOf(shared + "/group.ov").st_mode & 07777, 0666u);
}

// ---- a save killed half-way ----

// The file-size limit kills the saving process (SIGXFSZ) in the middle of writing the new text:
// the old file is whole, and anything the save left is gone after the next save.
TEST_F(WinApiFiles, ASaveKilledHalfWayLeavesTheOldFileAndNothingThatStays) {
  WriteFile(Path("a.ov"), "the old script");
  const std::string big(256 * 1024, 'x');
  TChildResult killed = InChild([&] {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit limit {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    SaveFileReplacing(Path("a.ov"), big);
    return std::string("saved");
  });
  ASSERT_TRUE(WIFSIGNALED(killed.Status)) << killed.Output;
  EXPECT_EQ(WTERMSIG(killed.Status), SIGXFSZ);
  EXPECT_EQ(ReadFile(Path("a.ov")), "the old script");
  for (const auto& entry : std::filesystem::directory_iterator(FDir)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "a.ov" || name.rfind(".a.ov.ovrelpad-", 0) == 0) << name;
  }
  SaveFileReplacing(Path("a.ov"), "new");
  EXPECT_EQ(ReadFile(Path("a.ov")), "new");
  EXPECT_EQ(Listing(FDir), "a.ov\n");
}

TEST_F(WinApiFiles, TheNextSaveRemovesWhatAKilledSaveLeft) {
  WriteFile(Path("a.ov"), "old");
  WriteFile(Path(".a.ov.ovrelpad-Ab3dE9"), "half");
  WriteFile(Path(".b.ov.ovrelpad-Ab3dE9"), "another file's");
  WriteFile(Path(".a.ov.ovrelpad-toolong"), "not ours");
  SaveFileReplacing(Path("a.ov"), "new");
  EXPECT_EQ(Listing(FDir), ".a.ov.ovrelpad-toolong\n.b.ov.ovrelpad-Ab3dE9\na.ov\n");
}

// ---- reading ----

TEST_F(WinApiFiles, ReadingRefusesEverythingButARegularFileWithoutWaiting) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(Path("dir"));
  struct TCase {
    std::string File;
    const char* Kind;
  } const cases[] = {{Path("fifo"), "管道"}, {Path("dir"), "文件夹"}, {"/dev/zero", "设备"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    EXPECT_EQ(Failure([&] { ReadWholeFile(c.File); }), Gbk("“") + c.File + Gbk("”是") + Gbk(c.Kind) + Gbk("，不是普通文件，不能打开。"));
  }
}

TEST_F(WinApiFiles, AFileLargerThanAskedIsRefusedWithItsSize) {
  WriteFile(Path("big.ov"), std::string(3 * 1024 * 1024 + 512 * 1024, 'x'));
  EXPECT_EQ(Failure([&] { ReadWholeFile(Path("big.ov"), 2 * 1024 * 1024); }),
            Gbk("文件“") + Path("big.ov") + Gbk("”有 3.5 MB（3670016 字节），太大，不能打开：最大 2 MB。"));
  EXPECT_EQ(ReadWholeFile(Path("big.ov"), 4 * 1024 * 1024).size(), 3670016u);
}

TEST_F(WinApiFiles, ReadingAMissingFileFailsWithItsName) {
  EXPECT_EQ(Failure([&] { ReadWholeFile(Path("none.ov")); }), "Cannot open file \"" + Path("none.ov") + "\". No such file or directory");
}

TEST_F(WinApiFiles, SizesAreWrittenForPeople) {
  struct TCase {
    uint64_t Bytes;
    const char* Text;
  } const cases[] = {{0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1 KB"}, {1536, "1.5 KB"},
                     {256ull << 20, "256 MB"}, {(3ull << 30) / 2, "1.5 GB"}};
  for (const TCase& c : cases) EXPECT_EQ(SizeText(c.Bytes), c.Text);
}

TEST_F(WinApiFiles, StampsTellAChangedFile) {
  WriteFile(Path("a.ov"), "one");
  TFileStamp first = FileStampOf(Path("a.ov"));
  EXPECT_TRUE(first.Exists);
  EXPECT_EQ(FileStampOf(Path("a.ov")), first);
  SaveFileReplacing(Path("a.ov"), "two");
  EXPECT_NE(FileStampOf(Path("a.ov")), first);
  EXPECT_FALSE(FileStampOf(Path("none.ov")).Exists);
}

// ---- scratch files ----

TEST_F(WinApiFiles, ScratchNamesAreRandomAndHeldByTheirLock) {
  int first = -1, second = -1;
  std::string a = ClaimScratchName(Path("p_"), 0xA1B2, first);
  std::string b = ClaimScratchName(Path("p_"), 0xA1B2, second);
  for (const std::string& name : {a, b}) {
    SCOPED_TRACE(name);
    std::string base = ExtractFileName(name);
    ASSERT_EQ(base.size(), std::string("p_0000A1B2_").size() + 6);
    EXPECT_EQ(base.substr(0, 11), "p_0000A1B2_");
    EXPECT_EQ(StatOf(name + ".lock").st_mode & 07777, 0600u);
  }
  EXPECT_NE(a, b);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  // A lock file that another program holds is left; one whose holder has gone goes, with its files.
  WriteFile(a + ".ov", "a");
  WriteFile(b + ".ov", "b");
  close(first);
  RemoveStaleScratchFiles(Path("p_"));
  EXPECT_FALSE(FileExists(a + ".lock"));
  EXPECT_FALSE(FileExists(a + ".ov"));
  EXPECT_TRUE(FileExists(b + ".lock"));
  EXPECT_TRUE(FileExists(b + ".ov"));
  close(second);
  int none = 0;
  EXPECT_EQ(ClaimScratchName("/nonexistent-folder/p_", 0xFF, none).rfind("/nonexistent-folder/p_000000FF_", 0), 0u);
  EXPECT_EQ(none, -1);
}

// A link planted under the scratch name does not lead the write elsewhere.
TEST_F(WinApiFiles, AScratchFileIsMadeNewAndPrivate) {
  WriteFile(Path("victim"), "keep");
  std::filesystem::create_symlink(Path("victim"), Path("scratch.ov"));
  WriteScratchFile(Path("scratch.ov"), "text");
  EXPECT_EQ(ReadFile(Path("victim")), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(Path("scratch.ov")));
  EXPECT_EQ(ReadFile(Path("scratch.ov")), "text");
  EXPECT_EQ(StatOf(Path("scratch.ov")).st_mode & 07777, 0600u);
  WriteScratchFile(Path("scratch.ov"), "again");
  EXPECT_EQ(ReadFile(Path("scratch.ov")), "again");
}

TEST_F(WinApiFiles, OnlyTheUsersOwnClosedFoldersArePrivate) {
  std::string own = Sub("own", 0700);
  std::string open = Sub("open", 0777);
  std::string sticky = Sub("sticky", 01777);
  std::string groupWritable = Sub("group", 0770);
  std::string insideOpen = open + "/mine";
  std::filesystem::create_directory(insideOpen);
  chmod(insideOpen.c_str(), 0700);
  std::string insideSticky = sticky + "/mine";
  std::filesystem::create_directory(insideSticky);
  chmod(insideSticky.c_str(), 0700);
  struct TCase {
    std::string Folder;
    bool Private;
  } const cases[] = {{own, true},           {open, false},         {sticky, false}, {groupWritable, false},
                     {insideOpen, false},   {insideSticky, true},  {"/tmp", false}, {Path("none"), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    EXPECT_EQ(IsPrivateFolder(c.Folder), c.Private);
  }
}

TEST_F(WinApiFiles, TheRuntimeFolderIsPrivate) {
  std::string saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  std::string own = Sub("runtime", 0700);
  setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  EXPECT_EQ(UserRuntimeDir(), own + "/");
  // A runtime folder that others may write is not used.
  chmod(own.c_str(), 0777);
  std::string other = UserRuntimeDir();
  EXPECT_NE(other, own + "/");
  unsetenv("XDG_RUNTIME_DIR");
  for (const std::string& folder : {other, UserRuntimeDir()}) {
    SCOPED_TRACE(folder);
    struct stat st = StatOf(folder);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
  }
  if (!saved.empty()) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

}  // namespace
