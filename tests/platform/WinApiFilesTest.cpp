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

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

void WriteFile(const std::string& Path, const std::string& Bytes) { std::ofstream(Path, std::ios::binary) << Bytes; }

struct stat StatOf(const std::string& Path) {
  struct stat St {};
  EXPECT_EQ(stat(Path.c_str(), &St), 0) << Path;
  return St;
}

// The names in a folder, sorted, one per line.
std::string Listing(const std::string& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  std::string Text;
  for (const std::string& Name : Names) Text += Name + "\n";
  return Text;
}

// The message of what Work raised, or "" when it raised nothing.
std::string Failure(const std::function<void()>& Work) {
  try {
    Work();
  } catch (const Exception& E) {
    return E.Message();
  }
  return std::string();
}

// Runs Work in a child process and answers what it wrote to the pipe it is given, with the
// child's exit status.
struct TChildResult {
  std::string Output;
  int Status = 0;
};

TChildResult InChild(const std::function<std::string()>& Work) {
  int Pipe[2];
  EXPECT_EQ(pipe(Pipe), 0);
  pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    std::string Out;
    try {
      Out = Work();
    } catch (const Exception& E) {
      Out = "raised: " + E.Message();
    }
    (void)!write(Pipe[1], Out.data(), Out.size());
    _exit(0);
  }
  close(Pipe[1]);
  TChildResult Result;
  char Buffer[4096];
  for (ssize_t N; (N = read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Result.Output.append(Buffer, static_cast<size_t>(N));
  close(Pipe[0]);
  waitpid(Pid, &Result.Status, 0);
  return Result;
}

// Work as an ordinary user: the administrator may write every file, so when the tests run as
// root, Work runs in a child that became "nobody"; otherwise it runs as the user running the
// tests. Answers what Work answers, or "raised: " and the message of what it raised.
std::string AsOrdinaryUser(const std::function<std::string()>& Work) {
  if (geteuid() != 0) {
    try {
      return Work();
    } catch (const Exception& E) {
      return "raised: " + E.Message();
    }
  }
  return InChild([&] {
           if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) return std::string("no nobody");
           return Work();
         }).Output;
}

class WinApiFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = std::filesystem::temp_directory_path().string() + "/ovrelpad-files-XXXXXX";
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FDir = Template;
    // An ordinary user (see AsOrdinaryUser) must reach the files.
    chmod(FDir.c_str(), 0755);
  }
  void TearDown() override {
    std::error_code Ec;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(FDir, Ec))
      if (Entry.is_directory()) chmod(Entry.path().c_str(), 0755);
    std::filesystem::remove_all(FDir, Ec);
  }
  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }
  std::string Sub(const std::string& Name, mode_t Mode) const {
    std::filesystem::create_directory(Path(Name));
    chmod(Path(Name).c_str(), Mode);
    return Path(Name);
  }

  std::string FDir;
};

std::string Gbk(const char* Utf8) { return Utf8ToAnsi(Utf8); }

// ---- what a save keeps ----

TEST_F(WinApiFiles, SaveKeepsPermissionsAndHardLinks) {
  WriteFile(Path("a.ov"), "old");
  chmod(Path("a.ov").c_str(), 0640);
  ASSERT_EQ(link(Path("a.ov").c_str(), Path("b.ov").c_str()), 0);
  ino_t Inode = StatOf(Path("a.ov")).st_ino;
  SaveFileReplacing(Path("a.ov"), "new text");
  EXPECT_EQ(ReadFile(Path("a.ov")), "new text");
  EXPECT_EQ(ReadFile(Path("b.ov")), "new text");
  struct stat St = StatOf(Path("a.ov"));
  EXPECT_EQ(St.st_nlink, 2u);
  EXPECT_EQ(St.st_ino, Inode);
  EXPECT_EQ(St.st_mode & 07777, 0640u);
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
  } const Cases[] = {{022, 0644}, {027, 0640}, {077, 0600}};
  mode_t Saved = umask(022);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Umask);
    umask(C.Umask);
    std::string File = Path("new" + std::to_string(C.Umask) + ".ov");
    SaveFileReplacing(File, "x");
    EXPECT_EQ(StatOf(File).st_mode & 07777, C.Expected);
  }
  umask(Saved);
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
  std::string Shared = Sub("shared", 0777);
  WriteFile(Shared + "/theirs.ov", "old");
  chmod((Shared + "/theirs.ov").c_str(), 0644);
  std::string Result = AsOrdinaryUser([&] {
    SaveFileReplacing(Shared + "/theirs.ov", "new");
    return std::string("saved");
  });
  EXPECT_EQ(Result, "raised: " + Gbk("没有写文件“") + Shared + "/theirs.ov" + Gbk("”的权限，没有保存。"));
  EXPECT_EQ(ReadFile(Shared + "/theirs.ov"), "old");
  EXPECT_EQ(Listing(Shared), "theirs.ov\n");
}

TEST_F(WinApiFiles, AnythingButARegularFileIsRefused) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
  std::filesystem::create_directory(Path("dir"));
  struct TCase {
    std::string File;
    const char* Kind;
  } const Cases[] = {{Path("fifo"), "管道"}, {Path("dir"), "文件夹"}, {"/dev/null", "设备"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    EXPECT_EQ(Failure([&] { SaveFileReplacing(C.File, "x"); }), Gbk("“") + C.File + Gbk("”是") + Gbk(C.Kind) + Gbk("，不是普通文件，没有保存。"));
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
  std::string Closed = Sub("closed", 0755);
  WriteFile(Closed + "/a.ov", "the old text");
  chmod((Closed + "/a.ov").c_str(), 0666);
  chmod(Closed.c_str(), 0555);
  ino_t Inode = StatOf(Closed + "/a.ov").st_ino;
  std::string Result = AsOrdinaryUser([&] {
    if (DirectoryWritable(Closed)) return std::string("this user makes files in the closed folder");
    SaveFileReplacing(Closed + "/a.ov", "new");
    return std::string("saved");
  });
  EXPECT_EQ(Result, "saved");
  EXPECT_EQ(ReadFile(Closed + "/a.ov"), "new");
  EXPECT_EQ(StatOf(Closed + "/a.ov").st_ino, Inode);
  EXPECT_EQ(Listing(Closed), "a.ov\n");
}

// Another user's file that the user may write, in a folder where everyone makes files: written
// in place, it stays the other user's.
TEST_F(WinApiFiles, AnotherUsersWritableFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only the administrator can make a file that belongs to another user here";
  std::string Shared = Sub("shared", 0777);
  WriteFile(Shared + "/group.ov", "old");
  chmod((Shared + "/group.ov").c_str(), 0666);
  std::string Result = AsOrdinaryUser([&] {
    SaveFileReplacing(Shared + "/group.ov", "new");
    return std::string("saved");
  });
  EXPECT_EQ(Result, "saved");
  EXPECT_EQ(ReadFile(Shared + "/group.ov"), "new");
  EXPECT_EQ(StatOf(Shared + "/group.ov").st_uid, 0u);
  EXPECT_EQ(StatOf(Shared + "/group.ov").st_mode & 07777, 0666u);
}

// ---- a save killed half-way ----

// The file-size limit kills the saving process (SIGXFSZ) in the middle of writing the new text:
// the old file is whole, and anything the save left is gone after the next save.
TEST_F(WinApiFiles, ASaveKilledHalfWayLeavesTheOldFileAndNothingThatStays) {
  WriteFile(Path("a.ov"), "the old script");
  const std::string Big(256 * 1024, 'x');
  TChildResult Killed = InChild([&] {
    signal(SIGXFSZ, SIG_DFL);
    struct rlimit Limit {64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &Limit);
    SaveFileReplacing(Path("a.ov"), Big);
    return std::string("saved");
  });
  ASSERT_TRUE(WIFSIGNALED(Killed.Status)) << Killed.Output;
  EXPECT_EQ(WTERMSIG(Killed.Status), SIGXFSZ);
  EXPECT_EQ(ReadFile(Path("a.ov")), "the old script");
  for (const auto& Entry : std::filesystem::directory_iterator(FDir)) {
    std::string Name = Entry.path().filename().string();
    EXPECT_TRUE(Name == "a.ov" || Name.rfind(".a.ov.ovrelpad-", 0) == 0) << Name;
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
  } const Cases[] = {{Path("fifo"), "管道"}, {Path("dir"), "文件夹"}, {"/dev/zero", "设备"}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.File);
    EXPECT_EQ(Failure([&] { ReadWholeFile(C.File); }), Gbk("“") + C.File + Gbk("”是") + Gbk(C.Kind) + Gbk("，不是普通文件，不能打开。"));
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
  } const Cases[] = {{0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1 KB"}, {1536, "1.5 KB"},
                     {256ull << 20, "256 MB"}, {(3ull << 30) / 2, "1.5 GB"}};
  for (const TCase& C : Cases) EXPECT_EQ(SizeText(C.Bytes), C.Text);
}

TEST_F(WinApiFiles, StampsTellAChangedFile) {
  WriteFile(Path("a.ov"), "one");
  TFileStamp First = FileStampOf(Path("a.ov"));
  EXPECT_TRUE(First.Exists);
  EXPECT_EQ(FileStampOf(Path("a.ov")), First);
  SaveFileReplacing(Path("a.ov"), "two");
  EXPECT_NE(FileStampOf(Path("a.ov")), First);
  EXPECT_FALSE(FileStampOf(Path("none.ov")).Exists);
}

// ---- scratch files ----

TEST_F(WinApiFiles, ScratchNamesAreRandomAndHeldByTheirLock) {
  int First = -1, Second = -1;
  std::string A = ClaimScratchName(Path("p_"), 0xA1B2, First);
  std::string B = ClaimScratchName(Path("p_"), 0xA1B2, Second);
  for (const std::string& Name : {A, B}) {
    SCOPED_TRACE(Name);
    std::string Base = ExtractFileName(Name);
    ASSERT_EQ(Base.size(), std::string("p_0000A1B2_").size() + 6);
    EXPECT_EQ(Base.substr(0, 11), "p_0000A1B2_");
    EXPECT_EQ(StatOf(Name + ".lock").st_mode & 07777, 0600u);
  }
  EXPECT_NE(A, B);
  ASSERT_GE(First, 0);
  ASSERT_GE(Second, 0);
  // A lock file that another program holds is left; one whose holder has gone goes, with its files.
  WriteFile(A + ".ov", "a");
  WriteFile(B + ".ov", "b");
  close(First);
  RemoveStaleScratchFiles(Path("p_"));
  EXPECT_FALSE(FileExists(A + ".lock"));
  EXPECT_FALSE(FileExists(A + ".ov"));
  EXPECT_TRUE(FileExists(B + ".lock"));
  EXPECT_TRUE(FileExists(B + ".ov"));
  close(Second);
  int None = 0;
  EXPECT_EQ(ClaimScratchName("/nonexistent-folder/p_", 0xFF, None).rfind("/nonexistent-folder/p_000000FF_", 0), 0u);
  EXPECT_EQ(None, -1);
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
  std::string Own = Sub("own", 0700);
  std::string Open = Sub("open", 0777);
  std::string Sticky = Sub("sticky", 01777);
  std::string GroupWritable = Sub("group", 0770);
  std::string InsideOpen = Open + "/mine";
  std::filesystem::create_directory(InsideOpen);
  chmod(InsideOpen.c_str(), 0700);
  std::string InsideSticky = Sticky + "/mine";
  std::filesystem::create_directory(InsideSticky);
  chmod(InsideSticky.c_str(), 0700);
  struct TCase {
    std::string Folder;
    bool Private;
  } const Cases[] = {{Own, true},           {Open, false},         {Sticky, false}, {GroupWritable, false},
                     {InsideOpen, false},   {InsideSticky, true},  {"/tmp", false}, {Path("none"), false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Folder);
    EXPECT_EQ(IsPrivateFolder(C.Folder), C.Private);
  }
}

TEST_F(WinApiFiles, TheRuntimeFolderIsPrivate) {
  std::string Saved = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  std::string Own = Sub("runtime", 0700);
  setenv("XDG_RUNTIME_DIR", Own.c_str(), 1);
  EXPECT_EQ(UserRuntimeDir(), Own + "/");
  // A runtime folder that others may write is not used.
  chmod(Own.c_str(), 0777);
  std::string Other = UserRuntimeDir();
  EXPECT_NE(Other, Own + "/");
  unsetenv("XDG_RUNTIME_DIR");
  for (const std::string& Folder : {Other, UserRuntimeDir()}) {
    SCOPED_TRACE(Folder);
    struct stat St = StatOf(Folder);
    EXPECT_EQ(St.st_mode & 0777, 0700u);
    EXPECT_EQ(St.st_uid, getuid());
  }
  if (!Saved.empty()) setenv("XDG_RUNTIME_DIR", Saved.c_str(), 1);
}

}  // namespace
