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
  explicit THandle(int fd = -1) : FFd(fd) {}
  ~THandle() { Reset(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  int Get() const { return FFd; }
  void Reset(int fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }
  // Closes now; answers the close's error, 0 when it succeeded.
  int Close() {
    int result = ::close(FFd);
    FFd = -1;
    return result == 0 ? 0 : errno;
  }

private:
  int FFd;
};

// A path inside a message: messages are GBK, paths are in the file system's encoding (UTF-8); a
// path that is not UTF-8 is most likely GBK already and goes as it is.
std::string PathText(const std::string& path) {
  std::string ansi;
  return TryUtf8ToAnsi(path, ansi) ? ansi : path;
}

// A message from a UTF-8 template (this file's text) whose "%s" stands for the path.
std::string PathMessage(std::string_view utf8Template, const std::string& path) {
  return Format(Utf8ToAnsi(utf8Template), {PathText(path)});
}

[[noreturn]] void RaiseOpen(const std::string& FileName, int error) {
  throw EFOpenError(Format("Cannot open file \"%s\". %s", {PathText(FileName), SysErrorMessage(error)}));
}

[[noreturn]] void RaiseCreate(const std::string& FileName, int error) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", {PathText(FileName), SysErrorMessage(error)}));
}

[[noreturn]] void RaiseWrite(int error) {
  throw EWriteError(Format("Stream write error: %s", {SysErrorMessage(error)}));
}

const char* KindName(mode_t Mode) {
  if (S_ISDIR(Mode)) return "文件夹";
  if (S_ISCHR(Mode) || S_ISBLK(Mode)) return "设备";
  if (S_ISFIFO(Mode)) return "管道";
  if (S_ISSOCK(Mode)) return "套接字";
  return "特殊文件";
}

void RefuseIfNotRegular(const std::string& FileName, mode_t Mode, const char* refusal) {
  if (S_ISREG(Mode)) return;
  throw EFOpenError(Format(Utf8ToAnsi("“%s”是%s，不是普通文件，%s。"),
                           {PathText(FileName), Utf8ToAnsi(KindName(Mode)), Utf8ToAnsi(refusal)}));
}

[[noreturn]] void RefuseTooLarge(const std::string& FileName, uint64_t Size, uint64_t maxSize) {
  throw EFOpenError(Format(Utf8ToAnsi("文件“%s”有 %s（%d 字节），太大，不能打开：最大 %s。"),
                           {PathText(FileName), SizeText(Size), static_cast<unsigned long long>(Size), SizeText(maxSize)}));
}

void WriteAll(int handle, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t n = write(handle, Data.data(), Data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) RaiseWrite(n < 0 ? errno : ENOSPC);
    Data.remove_prefix(static_cast<size_t>(n));
  }
}

void SyncAndClose(THandle& handle) {
  if (fsync(handle.Get()) != 0) RaiseWrite(errno);
  if (int error = handle.Close()) RaiseWrite(error);
}

// Six letters and digits from the system's random source.
std::string RandomPart() {
  static constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(std::rand());
  std::string part;
  for (unsigned char b : bytes) part += chars[b % (sizeof chars - 1)];
  return part;
}

mode_t UmaskMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

std::string Resolved(const std::string& FileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(FileName, ec);
  return ec ? FileName : p.string();
}

std::string FolderOf(const std::string& path) {
  std::string folder = ExtractFilePath(path);
  return folder.empty() ? std::string("./") : folder;
}

// ---- saving ----

// The file a save writes: the target of a link, and what it is now.
struct TSaveTarget {
  std::string Path;
  bool Exists = false;
  struct stat St {};
};

TSaveTarget SaveTargetOf(const std::string& FileName) {
  TSaveTarget target;
  target.Path = Resolved(FileName);
  target.Exists = stat(target.Path.c_str(), &target.St) == 0;
  return target;
}

enum TSaveMethod : uint8_t { smReplace, smInPlace };

// A file that is not the user's to write is refused; one that a new file would change in more
// than its content (its hard links, its owner) or that cannot get a new file beside it is
// written in place.
TSaveMethod ChooseSaveMethod(const std::string& FileName, const TSaveTarget& target) {
  if (!target.Exists) return smReplace;
  const struct stat& st = target.St;
  if (!S_ISREG(st.st_mode))
    throw EFCreateError(Format(Utf8ToAnsi("“%s”是%s，不是普通文件，没有保存。"), {PathText(FileName), Utf8ToAnsi(KindName(st.st_mode))}));
  // Read-only by its permissions counts also for the administrator, who could write it anyway.
  if ((st.st_mode & 0222) == 0) throw EFCreateError(PathMessage("文件“%s”是只读的，没有保存。", FileName));
  if (faccessat(AT_FDCWD, target.Path.c_str(), W_OK, AT_EACCESS) != 0)
    throw EFCreateError(PathMessage("没有写文件“%s”的权限，没有保存。", FileName));
  bool othersFile = st.st_uid != geteuid() && geteuid() != 0;
  if (st.st_nlink > 1 || othersFile || !DirectoryWritable(FolderOf(target.Path))) return smInPlace;
  return smReplace;
}

// What a save killed half-way left beside the file: hidden names of this user's that no save is
// still writing (a save takes well under the age asked for).
std::string HiddenPrefix(const std::string& Name) { return "." + Name + ".ovrelpad-"; }

void RemoveLeftOvers(const std::string& folder, const std::string& Name) {
  std::string prefix = HiddenPrefix(Name);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string found = entry.path().filename().string();
    if (found.size() != prefix.size() + 6 || found.compare(0, prefix.size(), prefix) != 0) continue;
    struct stat st {};
    std::string path = folder + found;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) unlink(path.c_str());
  }
}

// The new file gets the permissions (and, where allowed, the owner) of the file it replaces, or
// those a new file gets under the user's umask.
void TakeOwnerAndMode(int handle, const TSaveTarget& target, const std::string& FileName) {
  mode_t mode = UmaskMode();
  if (target.Exists) {
    mode = target.St.st_mode & 07777;
    if (fchown(handle, target.St.st_uid, target.St.st_gid) != 0) mode &= 0777;  // no set-id bits for another owner
  }
  if (fchmod(handle, mode) != 0) RaiseCreate(FileName, errno);
}

// A new file in the folder: without a name where the file system allows it, else under a hidden
// name (hidden) that the next save removes should this one be killed.
int CreateNewFile(const std::string& folder, const std::string& Name, const std::string& FileName, std::string& hidden) {
  hidden.clear();
  int handle = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (handle >= 0) return handle;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) RaiseCreate(FileName, errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    hidden = folder + HiddenPrefix(Name) + RandomPart();
    handle = open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle >= 0 || errno != EEXIST) break;
  }
  if (handle < 0) RaiseCreate(FileName, errno);
  return handle;
}

// Gives the complete unnamed file a hidden name beside the target, from which it takes the
// target's place.
std::string NameNewFile(int handle, const std::string& folder, const std::string& Name, const std::string& FileName) {
  std::string self = "/proc/self/fd/" + std::to_string(handle);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string hidden = folder + HiddenPrefix(Name) + RandomPart();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) return hidden;
    if (errno == EEXIST) continue;
    if (errno == ENOENT && linkat(handle, "", AT_FDCWD, hidden.c_str(), AT_EMPTY_PATH) == 0) return hidden;
    break;
  }
  RaiseCreate(FileName, errno);
}

void SaveByReplacing(const std::string& FileName, const TSaveTarget& target, std::string_view Data) {
  std::string folder = FolderOf(target.Path);
  std::string name = ExtractFileName(target.Path);
  RemoveLeftOvers(folder, name);
  std::string hidden;
  THandle handle(CreateNewFile(folder, name, FileName, hidden));
  try {
    TakeOwnerAndMode(handle.Get(), target, FileName);
    WriteAll(handle.Get(), Data);
    if (hidden.empty()) hidden = NameNewFile(handle.Get(), folder, name, FileName);
    SyncAndClose(handle);
    if (rename(hidden.c_str(), target.Path.c_str()) != 0) RaiseCreate(FileName, errno);
  } catch (...) {
    if (!hidden.empty()) unlink(hidden.c_str());
    throw;
  }
}

// Room for the new bytes comes first, so that a full disk fails before the old bytes change.
void SaveInPlace(const std::string& FileName, const TSaveTarget& target, std::string_view Data) {
  THandle handle(open(target.Path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (handle.Get() < 0) RaiseCreate(FileName, errno);
  struct stat st {};
  if (fstat(handle.Get(), &st) != 0) RaiseCreate(FileName, errno);
  RefuseIfNotRegular(FileName, st.st_mode, "没有保存");
  auto size = static_cast<off_t>(Data.size());
  if (size > st.st_size && fallocate(handle.Get(), 0, 0, size) != 0 && errno != EOPNOTSUPP) RaiseWrite(errno);
  try {
    WriteAll(handle.Get(), Data);
    if (ftruncate(handle.Get(), size) != 0) RaiseWrite(errno);
    SyncAndClose(handle);
  } catch (const EWriteError& e) {
    throw EWriteError(e.Message() + Utf8ToAnsi("。") + PathMessage("文件“%s”是就地改写的，可能只写了一部分。", FileName));
  }
}

// ---- scratch files ----

bool IsOwnPrivateDir(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// A folder above a private one must not let others move it away: the system's or the user's,
// writable by no one else unless sticky (where others may not move what is not theirs).
bool IsSafeParent(const struct stat& st) {
  bool owner = st.st_uid == 0 || st.st_uid == geteuid();
  return S_ISDIR(st.st_mode) && owner && ((st.st_mode & 022) == 0 || (st.st_mode & S_ISVTX));
}

}  // namespace

// ---- reading ----

std::vector<std::string> FindFiles(const std::string& mask) {
  std::string folder = ExtractFilePath(mask);
  std::string pattern = ExtractFileName(mask);
  bool anyExtension = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0;
  std::string bare = anyExtension ? pattern.substr(0, pattern.size() - 2) : pattern;
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder, ec)) {
    std::string name = entry.path().filename().string();
    bool matches = fnmatch(pattern.c_str(), name.c_str(), 0) == 0 || (anyExtension && fnmatch(bare.c_str(), name.c_str(), 0) == 0);
    if (matches) found.push_back(folder + name);
  }
  return found;
}

std::string SizeText(uint64_t bytes) {
  if (bytes < 1024) return Format("%d bytes", {static_cast<unsigned long long>(bytes)});
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(units)) value /= 1024, ++unit;
  std::string number = Format("%.1f", {value});
  if (number.size() > 2 && number.compare(number.size() - 2, 2, ".0") == 0) number.resize(number.size() - 2);
  return number + " " + units[unit];
}

// The path is looked at before it is opened, so that no device is opened and no pipe waited on;
// what was opened is looked at again, in case the path changed in between.
std::string ReadWholeFile(const std::string& FileName, uint64_t maxSize) {
  struct stat st {};
  if (stat(FileName.c_str(), &st) != 0) RaiseOpen(FileName, errno);
  RefuseIfNotRegular(FileName, st.st_mode, "不能打开");
  THandle handle(open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (handle.Get() < 0) RaiseOpen(FileName, errno);
  if (fstat(handle.Get(), &st) != 0) RaiseOpen(FileName, errno);
  RefuseIfNotRegular(FileName, st.st_mode, "不能打开");
  if (static_cast<uint64_t>(st.st_size) > maxSize) RefuseTooLarge(FileName, static_cast<uint64_t>(st.st_size), maxSize);
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = read(handle.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError(Format("Stream read error: \"%s\". %s", {PathText(FileName), SysErrorMessage(errno)}));
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > maxSize) RefuseTooLarge(FileName, data.size(), maxSize);
  }
  return data;
}

// ---- saving ----

void SaveFileReplacing(const std::string& FileName, std::string_view Data) {
  TSaveTarget target = SaveTargetOf(FileName);
  if (ChooseSaveMethod(FileName, target) == smInPlace)
    SaveInPlace(FileName, target, Data);
  else
    SaveByReplacing(FileName, target, Data);
}

TFileStamp FileStampOf(const std::string& FileName) {
  TFileStamp stamp;
  struct stat st {};
  if (FileName.empty() || stat(FileName.c_str(), &st) != 0) return stamp;
  stamp.Exists = true;
  stamp.Device = st.st_dev;
  stamp.Inode = st.st_ino;
  stamp.Size = st.st_size;
  stamp.ModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  std::filesystem::path realA = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  std::filesystem::path realB = std::filesystem::weakly_canonical(b, ec);
  return !ec && realA == realB;
}

// ---- scratch files ----

// The process's effective rights count, as they do when the file is made.
bool DirectoryWritable(const std::string& path) {
  return !path.empty() && faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool IsPrivateFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::canonical(path.empty() ? "." : path, ec);
  struct stat st {};
  if (ec || stat(folder.c_str(), &st) != 0 || !IsOwnPrivateDir(st) || !DirectoryWritable(folder.string())) return false;
  for (std::filesystem::path above = folder.parent_path(); ; above = above.parent_path()) {
    if (stat(above.c_str(), &st) != 0 || !IsSafeParent(st)) return false;
    if (above == above.root_path()) return true;
  }
}

std::string ClaimScratchName(const std::string& stem, uint32_t id, int& lockHandle) {
  lockHandle = -1;
  std::string prefix = stem + IntToHex(id, 8) + "_";
  std::string name = prefix + RandomPart();
  for (int attempt = 0; attempt < 100; ++attempt, name = prefix + RandomPart()) {
    int handle = open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0 && errno == EEXIST) continue;
    if (handle < 0) return name;
    if (flock(handle, LOCK_EX | LOCK_NB) == 0) {
      lockHandle = handle;
      return name;
    }
    close(handle);
  }
  return name;
}

void RemoveStaleScratchFiles(const std::string& stem) {
  std::string base = ExtractFileName(stem);
  std::string pattern = base + "[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]_??????.lock";
  for (const std::string& lock : FindFiles(ExtractFilePath(stem) + pattern)) {
    THandle handle(open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (handle.Get() < 0 || flock(handle.Get(), LOCK_EX | LOCK_NB) != 0) continue;
    std::string name = lock.substr(0, lock.size() - std::string_view(".lock").size());
    for (const std::string& file : FindFiles(name + ".*")) unlink(file.c_str());
  }
}

void WriteScratchFile(const std::string& FileName, std::string_view Data) {
  if (unlink(FileName.c_str()) != 0 && errno != ENOENT) RaiseCreate(FileName, errno);
  THandle handle(open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (handle.Get() < 0) RaiseCreate(FileName, errno);
  WriteAll(handle.Get(), Data);
  if (int error = handle.Close()) RaiseWrite(error);
}

std::string UserRuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime && IsPrivateFolder(runtime)) return IncludeTrailingPathDelimiter(runtime);
  std::error_code ec;
  std::string temp = std::filesystem::temp_directory_path(ec).string();
  std::string own = IncludeTrailingPathDelimiter(ec ? "/tmp" : temp) + "ovrelpad-" + IntToStr(getuid());
  mkdir(own.c_str(), 0700);
  struct stat st {};
  if (lstat(own.c_str(), &st) == 0 && IsOwnPrivateDir(st) && (st.st_mode & 077) == 0) return own + PathDelim;
  // Someone else holds that name: a fresh folder with an unguessable name instead.
  std::string fresh = own + "-XXXXXX";
  if (!mkdtemp(fresh.data())) throw EOSError(Format("Cannot create folder \"%s\". %s", {fresh, SysErrorMessage(errno)}), errno);
  return fresh + PathDelim;
}
