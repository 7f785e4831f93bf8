// Files as the front end and the interpreters use them: reading a whole script, saving it without
// ever losing the old one, and the scratch files of a running editor.

#include "WinApi.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CodePage.h"
#include "SysUtils.h"

namespace {

// A file handle closed when it goes out of scope.
class THandle {
public:
  explicit THandle(int Fd = -1) : FFd(Fd) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  int Get() const { return FFd; }
  void Reset(int Fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = Fd;
  }
  // Closes now; answers the close's error, 0 when it succeeded.
  int Close() {
    int Result = ::close(FFd);
    FFd = -1;
    return Result == 0 ? 0 : errno;
  }

private:
  int FFd;
};

// A path inside a message: messages are GBK, paths are in the file system's encoding (UTF-8); a
// path that is not UTF-8 is most likely GBK already and goes as it is.
std::string PathText(const std::string& Path) {
  std::string Ansi;
  return TryUtf8ToAnsi(Path, Ansi) ? Ansi : Path;
}

// A message from a UTF-8 template (this file's text) whose "%s" stands for the path.
std::string PathMessage(std::string_view Utf8Template, const std::string& Path) {
  return Format(Utf8ToAnsi(Utf8Template), {PathText(Path)});
}

[[noreturn]] void RaiseOpen(const std::string& FileName, int Error) {
  throw EFOpenError(Format("Cannot open file \"%s\". %s", {PathText(FileName), SysErrorMessage(Error)}));
}

[[noreturn]] void RaiseCreate(const std::string& FileName, int Error) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", {PathText(FileName), SysErrorMessage(Error)}));
}

[[noreturn]] void RaiseWrite(int Error) {
  throw EWriteError(Format("Stream write error: %s", {SysErrorMessage(Error)}));
}

const char* KindName(mode_t Mode) {
  if (S_ISDIR(Mode)) return "文件夹";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "设备";
  if (S_ISFIFO(Mode)) return "管道";
  if (S_ISSOCK(Mode)) return "套接字";
  return "特殊文件";
}

void RefuseIfNotRegular(const std::string& FileName, mode_t Mode, const char* Refusal) {
  if (S_ISREG(Mode)) return;
  throw EFOpenError(Format(Utf8ToAnsi("“%s”是%s，不是普通文件，%s。"),
                           {PathText(FileName), Utf8ToAnsi(KindName(Mode)), Utf8ToAnsi(Refusal)}));
}

[[noreturn]] void RefuseTooLarge(const std::string& FileName, uint64_t Size, uint64_t MaxSize) {
  throw EFOpenError(Format(Utf8ToAnsi("文件“%s”有 %s（%d 字节），太大，不能打开：最大 %s。"),
                           {PathText(FileName), SizeText(Size), static_cast<unsigned long long>(Size), SizeText(MaxSize)}));
}

void WriteAll(int Handle, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t N = write(Handle, Data.data(), Data.size());
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) RaiseWrite(N < 0 ? errno : ENOSPC);
    Data.remove_prefix(static_cast<size_t>(N));
  }
}

void SyncAndClose(THandle& Handle) {
  if (fsync(Handle.Get()) != 0) RaiseWrite(errno);
  if (int Error = Handle.Close()) RaiseWrite(Error);
}

// Six letters and digits from the system's random source.
std::string RandomPart() {
  static constexpr char Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char Bytes[6] = {};
  if (getrandom(Bytes, sizeof Bytes, 0) != static_cast<ssize_t>(sizeof Bytes))
    for (unsigned char& B : Bytes) B = static_cast<unsigned char>(std::rand());
  std::string Part;
  for (unsigned char B : Bytes) Part += Chars[B % (sizeof Chars - 1)];
  return Part;
}

mode_t UmaskMode() {
  mode_t Mask = umask(0);
  umask(Mask);
  return 0666 & ~Mask;
}

std::string Resolved(const std::string& FileName) {
  std::error_code Ec;
  std::filesystem::path P = std::filesystem::canonical(FileName, Ec);
  return Ec ? FileName : P.string();
}

std::string FolderOf(const std::string& Path) {
  std::string Folder = ExtractFilePath(Path);
  return Folder.empty() ? std::string("./") : Folder;
}

// ---- saving ----

// The file a save writes: the target of a link, and what it is now.
struct TSaveTarget {
  std::string Path;
  bool Exists = false;
  struct stat St {};
};

TSaveTarget SaveTargetOf(const std::string& FileName) {
  TSaveTarget Target;
  Target.Path = Resolved(FileName);
  Target.Exists = stat(Target.Path.c_str(), &Target.St) == 0;
  return Target;
}

enum TSaveMethod : uint8_t { smReplace, smInPlace };

// A file that is not the user's to write is refused; one that a new file would change in more
// than its content (its hard links, its owner) or that cannot get a new file beside it is
// written in place.
TSaveMethod ChooseSaveMethod(const std::string& FileName, const TSaveTarget& Target) {
  if (!Target.Exists) return smReplace;
  const struct stat& St = Target.St;
  if (!S_ISREG(St.st_mode))
    throw EFCreateError(Format(Utf8ToAnsi("“%s”是%s，不是普通文件，没有保存。"), {PathText(FileName), Utf8ToAnsi(KindName(St.st_mode))}));
  // Read-only by its permissions counts also for the administrator, who could write it anyway.
  if ((St.st_mode & 0222) == 0) throw EFCreateError(PathMessage("文件“%s”是只读的，没有保存。", FileName));
  if (faccessat(AT_FDCWD, Target.Path.c_str(), W_OK, AT_EACCESS) != 0)
    throw EFCreateError(PathMessage("没有写文件“%s”的权限，没有保存。", FileName));
  bool OthersFile = St.st_uid != geteuid() && geteuid() != 0;
  if (St.st_nlink > 1 || OthersFile || !DirectoryWritable(FolderOf(Target.Path))) return smInPlace;
  return smReplace;
}

// What a save killed half-way left beside the file: hidden names of this user's that no save is
// still writing (a save takes well under the age asked for).
std::string HiddenPrefix(const std::string& Name) { return "." + Name + ".ovrelpad-"; }

void RemoveLeftOvers(const std::string& Folder, const std::string& Name) {
  std::string Prefix = HiddenPrefix(Name);
  std::error_code Ec;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder, Ec)) {
    std::string Found = Entry.path().filename().string();
    if (Found.size() != Prefix.size() + 6 || Found.compare(0, Prefix.size(), Prefix) != 0) continue;
    struct stat St {};
    std::string Path = Folder + Found;
    if (lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && St.st_uid == geteuid()) unlink(Path.c_str());
  }
}

// The new file gets the permissions (and, where allowed, the owner) of the file it replaces, or
// those a new file gets under the user's umask.
void TakeOwnerAndMode(int Handle, const TSaveTarget& Target, const std::string& FileName) {
  mode_t Mode = UmaskMode();
  if (Target.Exists) {
    Mode = Target.St.st_mode & 07777;
    if (fchown(Handle, Target.St.st_uid, Target.St.st_gid) != 0) Mode &= 0777;  // no set-id bits for another owner
  }
  if (fchmod(Handle, Mode) != 0) RaiseCreate(FileName, errno);
}

// A new file in the folder: without a name where the file system allows it, else under a hidden
// name (Hidden) that the next save removes should this one be killed.
int CreateNewFile(const std::string& Folder, const std::string& Name, const std::string& FileName, std::string& Hidden) {
  Hidden.clear();
  int Handle = open(Folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (Handle >= 0) return Handle;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) RaiseCreate(FileName, errno);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    Hidden = Folder + HiddenPrefix(Name) + RandomPart();
    Handle = open(Hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Handle >= 0 || errno != EEXIST) break;
  }
  if (Handle < 0) RaiseCreate(FileName, errno);
  return Handle;
}

// Gives the complete unnamed file a hidden name beside the target, from which it takes the
// target's place.
std::string NameNewFile(int Handle, const std::string& Folder, const std::string& Name, const std::string& FileName) {
  std::string Self = "/proc/self/fd/" + std::to_string(Handle);
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    std::string Hidden = Folder + HiddenPrefix(Name) + RandomPart();
    if (linkat(AT_FDCWD, Self.c_str(), AT_FDCWD, Hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) return Hidden;
    if (errno == EEXIST) continue;
    if (errno == ENOENT && linkat(Handle, "", AT_FDCWD, Hidden.c_str(), AT_EMPTY_PATH) == 0) return Hidden;
    break;
  }
  RaiseCreate(FileName, errno);
}

void SaveByReplacing(const std::string& FileName, const TSaveTarget& Target, std::string_view Data) {
  std::string Folder = FolderOf(Target.Path);
  std::string Name = ExtractFileName(Target.Path);
  RemoveLeftOvers(Folder, Name);
  std::string Hidden;
  THandle Handle(CreateNewFile(Folder, Name, FileName, Hidden));
  try {
    TakeOwnerAndMode(Handle.Get(), Target, FileName);
    WriteAll(Handle.Get(), Data);
    if (Hidden.empty()) Hidden = NameNewFile(Handle.Get(), Folder, Name, FileName);
    SyncAndClose(Handle);
    if (rename(Hidden.c_str(), Target.Path.c_str()) != 0) RaiseCreate(FileName, errno);
  } catch (...) {
    if (!Hidden.empty()) unlink(Hidden.c_str());
    throw;
  }
}

// Room for the new bytes comes first, so that a full disk fails before the old bytes change.
void SaveInPlace(const std::string& FileName, const TSaveTarget& Target, std::string_view Data) {
  THandle Handle(open(Target.Path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (Handle.Get() < 0) RaiseCreate(FileName, errno);
  struct stat St {};
  if (fstat(Handle.Get(), &St) != 0) RaiseCreate(FileName, errno);
  RefuseIfNotRegular(FileName, St.st_mode, "没有保存");
  auto Size = static_cast<off_t>(Data.size());
  if (Size > St.st_size && fallocate(Handle.Get(), 0, 0, Size) != 0 && errno != EOPNOTSUPP) RaiseWrite(errno);
  try {
    WriteAll(Handle.Get(), Data);
    if (ftruncate(Handle.Get(), Size) != 0) RaiseWrite(errno);
    SyncAndClose(Handle);
  } catch (const EWriteError& E) {
    throw EWriteError(E.Message() + Utf8ToAnsi("。") + PathMessage("文件“%s”是就地改写的，可能只写了一部分。", FileName));
  }
}

// ---- scratch files ----

bool IsOwnPrivateDir(const struct stat& St) {
  return S_ISDIR(St.st_mode) && St.st_uid == geteuid() && (St.st_mode & 022) == 0;
}

// A folder above a private one must not let others move it away: the system's or the user's,
// writable by no one else unless sticky (where others may not move what is not theirs).
bool IsSafeParent(const struct stat& St) {
  bool Owner = St.st_uid == 0 || St.st_uid == geteuid();
  return S_ISDIR(St.st_mode) && Owner && ((St.st_mode & 022) == 0 || (St.st_mode & S_ISVTX));
}

}  // namespace

// ---- reading ----

std::vector<std::string> FindFiles(const std::string& Mask) {
  std::string Folder = ExtractFilePath(Mask);
  std::string Pattern = ExtractFileName(Mask);
  bool AnyExtension = Pattern.size() >= 2 && Pattern.compare(Pattern.size() - 2, 2, ".*") == 0;
  std::string Bare = AnyExtension ? Pattern.substr(0, Pattern.size() - 2) : Pattern;
  std::vector<std::string> Found;
  std::error_code Ec;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder.empty() ? "." : Folder, Ec)) {
    std::string Name = Entry.path().filename().string();
    bool Matches = fnmatch(Pattern.c_str(), Name.c_str(), 0) == 0 || (AnyExtension && fnmatch(Bare.c_str(), Name.c_str(), 0) == 0);
    if (Matches) Found.push_back(Folder + Name);
  }
  return Found;
}

std::string SizeText(uint64_t Bytes) {
  if (Bytes < 1024) return Format("%d bytes", {static_cast<unsigned long long>(Bytes)});
  static constexpr const char* Units[] = {"KB", "MB", "GB", "TB"};
  double Value = static_cast<double>(Bytes) / 1024;
  size_t Unit = 0;
  while (Value >= 1024 && Unit + 1 < std::size(Units)) Value /= 1024, ++Unit;
  std::string Number = Format("%.1f", {Value});
  if (Number.size() > 2 && Number.compare(Number.size() - 2, 2, ".0") == 0) Number.resize(Number.size() - 2);
  return Number + " " + Units[Unit];
}

// The path is looked at before it is opened, so that no device is opened and no pipe waited on;
// what was opened is looked at again, in case the path changed in between.
std::string ReadWholeFile(const std::string& FileName, uint64_t MaxSize) {
  struct stat St {};
  if (stat(FileName.c_str(), &St) != 0) RaiseOpen(FileName, errno);
  RefuseIfNotRegular(FileName, St.st_mode, "不能打开");
  THandle Handle(open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (Handle.Get() < 0) RaiseOpen(FileName, errno);
  if (fstat(Handle.Get(), &St) != 0) RaiseOpen(FileName, errno);
  RefuseIfNotRegular(FileName, St.st_mode, "不能打开");
  if (static_cast<uint64_t>(St.st_size) > MaxSize) RefuseTooLarge(FileName, static_cast<uint64_t>(St.st_size), MaxSize);
  std::string Data;
  if (St.st_size > 0) Data.reserve(static_cast<size_t>(St.st_size));
  char Buffer[1 << 16];
  for (;;) {
    ssize_t N = read(Handle.Get(), Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) throw EReadError(Format("Stream read error: \"%s\". %s", {PathText(FileName), SysErrorMessage(errno)}));
    if (N == 0) break;
    Data.append(Buffer, static_cast<size_t>(N));
    if (Data.size() > MaxSize) RefuseTooLarge(FileName, Data.size(), MaxSize);
  }
  return Data;
}

// ---- saving ----

void SaveFileReplacing(const std::string& FileName, std::string_view Data) {
  TSaveTarget Target = SaveTargetOf(FileName);
  if (ChooseSaveMethod(FileName, Target) == smInPlace)
    SaveInPlace(FileName, Target, Data);
  else
    SaveByReplacing(FileName, Target, Data);
}

TFileStamp FileStampOf(const std::string& FileName) {
  TFileStamp Stamp;
  struct stat St {};
  if (FileName.empty() || stat(FileName.c_str(), &St) != 0) return Stamp;
  Stamp.Exists = true;
  Stamp.Device = St.st_dev;
  Stamp.Inode = St.st_ino;
  Stamp.Size = St.st_size;
  Stamp.ModifiedNs = static_cast<int64_t>(St.st_mtim.tv_sec) * 1000000000 + St.st_mtim.tv_nsec;
  return Stamp;
}

bool SameFile(const std::string& A, const std::string& B) {
  if (A == B) return true;
  std::error_code Ec;
  if (std::filesystem::equivalent(A, B, Ec)) return true;
  std::filesystem::path RealA = std::filesystem::weakly_canonical(A, Ec);
  if (Ec) return false;
  std::filesystem::path RealB = std::filesystem::weakly_canonical(B, Ec);
  return !Ec && RealA == RealB;
}

// ---- scratch files ----

// The process's effective rights count, as they do when the file is made.
bool DirectoryWritable(const std::string& Path) {
  return !Path.empty() && faccessat(AT_FDCWD, Path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool IsPrivateFolder(const std::string& Path) {
  std::error_code Ec;
  std::filesystem::path Folder = std::filesystem::canonical(Path.empty() ? "." : Path, Ec);
  struct stat St {};
  if (Ec || stat(Folder.c_str(), &St) != 0 || !IsOwnPrivateDir(St) || !DirectoryWritable(Folder.string())) return false;
  for (std::filesystem::path Above = Folder.parent_path(); ; Above = Above.parent_path()) {
    if (stat(Above.c_str(), &St) != 0 || !IsSafeParent(St)) return false;
    if (Above == Above.root_path()) return true;
  }
}

std::string ClaimScratchName(const std::string& Stem, uint32_t Id, int& LockHandle) {
  LockHandle = -1;
  std::string Prefix = Stem + IntToHex(Id, 8) + "_";
  std::string Name = Prefix + RandomPart();
  for (int Attempt = 0; Attempt < 100; ++Attempt, Name = Prefix + RandomPart()) {
    int Handle = open((Name + ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Handle < 0 && errno == EEXIST) continue;
    if (Handle < 0) return Name;
    if (flock(Handle, LOCK_EX | LOCK_NB) == 0) {
      LockHandle = Handle;
      return Name;
    }
    close(Handle);
  }
  return Name;
}

void RemoveStaleScratchFiles(const std::string& Stem) {
  std::string Base = ExtractFileName(Stem);
  std::string Pattern = Base + "[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]_??????.lock";
  for (const std::string& Lock : FindFiles(ExtractFilePath(Stem) + Pattern)) {
    THandle Handle(open(Lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (Handle.Get() < 0 || flock(Handle.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::string Name = Lock.substr(0, Lock.size() - std::string_view(".lock").size());
    for (const std::string& File : FindFiles(Name + ".*")) unlink(File.c_str());
  }
}

void WriteScratchFile(const std::string& FileName, std::string_view Data) {
  if (unlink(FileName.c_str()) != 0 && errno != ENOENT) RaiseCreate(FileName, errno);
  THandle Handle(open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (Handle.Get() < 0) RaiseCreate(FileName, errno);
  WriteAll(Handle.Get(), Data);
  if (int Error = Handle.Close()) RaiseWrite(Error);
}

std::string UserRuntimeDir() {
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Runtime && *Runtime && IsPrivateFolder(Runtime)) return IncludeTrailingPathDelimiter(Runtime);
  std::error_code Ec;
  std::string Temp = std::filesystem::temp_directory_path(Ec).string();
  std::string Own = IncludeTrailingPathDelimiter(Ec ? "/tmp" : Temp) + "ovrelpad-" + IntToStr(getuid());
  mkdir(Own.c_str(), 0700);
  struct stat St {};
  if (lstat(Own.c_str(), &St) == 0 && IsOwnPrivateDir(St) && (St.st_mode & 077) == 0) return Own + PathDelim;
  // Someone else holds that name: a fresh folder with an unguessable name instead.
  std::string Fresh = Own + "-XXXXXX";
  if (!mkdtemp(Fresh.data())) throw EOSError(Format("Cannot create folder \"%s\". %s", {Fresh, SysErrorMessage(errno)}), errno);
  return Fresh + PathDelim;
}
