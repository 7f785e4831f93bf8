#include "WinApi.h"

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SysUtils.h"

namespace {

thread_local std::string LastLibraryError;

HMODULE OpenLibrary(const std::string& Path) {
  HMODULE Module = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Module) {
    const char* Reason = dlerror();
    LastLibraryError = Reason ? Reason : "cannot load " + Path;
  }
  return Module;
}

// The copy beside the program wins over any other, as on the system the editor was made for.
std::string BesideProgram(const std::string& FileName) {
  std::string Program = ProgramFileName();
  if (Program.empty()) return std::string();
  std::string Candidate = ExtractFilePath(Program) + FileName;
  return FileExists(Candidate) ? Candidate : std::string();
}

}  // namespace

HMODULE LoadLibrary(const std::string& FileName) {
  LastLibraryError.clear();
  if (FileName.empty()) {
    LastLibraryError = "no library name";
    return nullptr;
  }
  if (FileName.find(PathDelim) != std::string::npos) return OpenLibrary(FileName);
  std::string Beside = BesideProgram(FileName);
  return OpenLibrary(Beside.empty() ? FileName : Beside);
}

void* GetProcAddress(HMODULE Module, const char* Name) {
  if (!Module || !Name) return nullptr;
  return dlsym(Module, Name);
}

bool FreeLibrary(HMODULE Module) { return Module && dlclose(Module) == 0; }

std::string LibraryError() { return LastLibraryError; }

// ---- Programs, documents and files, as the editor's front end uses them ----

extern char** environ;

namespace {

TStartProcessHook& StartProcessHook() {
  static TStartProcessHook Hook;
  return Hook;
}

// Children are not waited for when they start; those that have ended are collected later, so
// that none stays behind as a zombie while the editor runs.
std::vector<pid_t>& Children() {
  static std::vector<pid_t> List;
  return List;
}

void ReapChildren() {
  std::vector<pid_t>& List = Children();
  std::erase_if(List, [](pid_t Pid) { return waitpid(Pid, nullptr, WNOHANG) != 0; });
}

bool Spawn(const std::vector<std::string>& Arguments) {
  std::vector<char*> Argv;
  for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  bool ByPath = Arguments[0].find(PathDelim) != std::string::npos;
  int R = ByPath ? posix_spawn(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ)
                 : posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ);
  if (R != 0) return false;
  Children().push_back(Pid);
  return true;
}

bool MatchesMask(const std::string& Pattern, const std::string& Name) {
  if (fnmatch(Pattern.c_str(), Name.c_str(), 0) == 0) return true;
  bool AnyExtension = Pattern.size() >= 2 && Pattern.compare(Pattern.size() - 2, 2, ".*") == 0;
  return AnyExtension && fnmatch(Pattern.substr(0, Pattern.size() - 2).c_str(), Name.c_str(), 0) == 0;
}

[[noreturn]] void RaiseCreate(const std::string& FileName, int Error) {
  throw EFCreateError(Format("Cannot create file \"%s\". %s", {FileName, SysErrorMessage(Error)}));
}

void WriteAll(int Handle, std::string_view Data) {
  while (!Data.empty()) {
    ssize_t N = write(Handle, Data.data(), Data.size());
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) throw EWriteError(Format("Stream write error: %s", {SysErrorMessage(N < 0 ? errno : ENOSPC)}));
    Data.remove_prefix(static_cast<size_t>(N));
  }
}

// The new file gets the permissions (and, where allowed, the owner) of the file it replaces, or
// those a new file gets under the user's umask.
void TakeOwnerAndMode(int Handle, const std::string& Target, const std::string& FileName) {
  struct stat St {};
  mode_t Mode = 0;
  if (stat(Target.c_str(), &St) == 0) {
    Mode = St.st_mode & 07777;
    if (fchown(Handle, St.st_uid, St.st_gid) != 0) Mode &= 0777;  // no set-id bits for another owner
  } else {
    mode_t Mask = umask(0);
    umask(Mask);
    Mode = 0666 & ~Mask;
  }
  if (fchmod(Handle, Mode) != 0) RaiseCreate(FileName, errno);
}

std::string Resolved(const std::string& FileName) {
  std::error_code Ec;
  std::filesystem::path P = std::filesystem::canonical(FileName, Ec);
  return Ec ? FileName : P.string();
}

bool IsPrivateDir(const std::string& Path) {
  struct stat St {};
  return lstat(Path.c_str(), &St) == 0 && S_ISDIR(St.st_mode) && St.st_uid == getuid() && (St.st_mode & 077) == 0;
}

}  // namespace

bool StartProcess(const std::vector<std::string>& Arguments) {
  if (StartProcessHook()) return StartProcessHook()(Arguments);
  ReapChildren();
  return !Arguments.empty() && !Arguments[0].empty() && Spawn(Arguments);
}

bool ShellOpen(const std::string& Document) { return StartProcess({"xdg-open", Document}); }

void SetStartProcessHook(TStartProcessHook Hook) { StartProcessHook() = std::move(Hook); }

std::vector<std::string> FindFiles(const std::string& Mask) {
  std::string Folder = ExtractFilePath(Mask);
  std::string Pattern = ExtractFileName(Mask);
  std::vector<std::string> Found;
  std::error_code Ec;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder.empty() ? "." : Folder, Ec)) {
    std::string Name = Entry.path().filename().string();
    if (MatchesMask(Pattern, Name)) Found.push_back(Folder + Name);
  }
  return Found;
}

std::string ReadWholeFile(const std::string& FileName) {
  int Handle = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (Handle < 0) throw EFOpenError(Format("Cannot open file \"%s\". %s", {FileName, SysErrorMessage(errno)}));
  struct stat St {};
  std::string Data;
  if (fstat(Handle, &St) == 0 && St.st_size > 0) Data.reserve(static_cast<size_t>(St.st_size));
  char Buffer[1 << 16];
  for (;;) {
    ssize_t N = read(Handle, Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      int Error = errno;
      close(Handle);
      throw EReadError(Format("Stream read error: \"%s\". %s", {FileName, SysErrorMessage(Error)}));
    }
    if (N == 0) break;
    Data.append(Buffer, static_cast<size_t>(N));
  }
  close(Handle);
  return Data;
}

void SaveFileReplacing(const std::string& FileName, std::string_view Data) {
  std::string Target = Resolved(FileName);
  std::string Temp = ExtractFilePath(Target) + "." + ExtractFileName(Target) + ".XXXXXX";
  int Handle = mkostemp(Temp.data(), O_CLOEXEC);
  if (Handle < 0) RaiseCreate(FileName, errno);
  try {
    TakeOwnerAndMode(Handle, Target, FileName);
    WriteAll(Handle, Data);
    if (fsync(Handle) != 0) throw EWriteError(Format("Stream write error: %s", {SysErrorMessage(errno)}));
    int Closed = close(Handle);
    Handle = -1;
    if (Closed != 0) throw EWriteError(Format("Stream write error: %s", {SysErrorMessage(errno)}));
    if (rename(Temp.c_str(), Target.c_str()) != 0) RaiseCreate(FileName, errno);
  } catch (...) {
    if (Handle >= 0) close(Handle);
    unlink(Temp.c_str());
    throw;
  }
}

bool DirectoryWritable(const std::string& Path) { return !Path.empty() && access(Path.c_str(), W_OK | X_OK) == 0; }

std::string ClaimScratchName(const std::string& Stem, uint32_t Id, int& LockHandle) {
  LockHandle = -1;
  std::string First = Stem + IntToHex(Id, 8);
  for (uint32_t Attempt = 0; Attempt < 4096; ++Attempt) {
    std::string Name = Stem + IntToHex(Id + Attempt, 8);
    int Handle = open((Name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (Handle < 0) return First;
    if (flock(Handle, LOCK_EX | LOCK_NB) == 0) {
      LockHandle = Handle;
      return Name;
    }
    close(Handle);
  }
  return First;
}

std::string UserRuntimeDir() {
  const char* Runtime = std::getenv("XDG_RUNTIME_DIR");
  if (Runtime && *Runtime && DirectoryExists(Runtime)) return IncludeTrailingPathDelimiter(Runtime);
  std::error_code Ec;
  std::string Temp = std::filesystem::temp_directory_path(Ec).string();
  std::string Own = IncludeTrailingPathDelimiter(Ec ? "/tmp" : Temp) + "ovrelpad-" + IntToStr(getuid());
  mkdir(Own.c_str(), 0700);
  if (IsPrivateDir(Own)) return Own + PathDelim;
  // Someone else holds that name: a fresh folder with an unguessable name instead.
  std::string Fresh = Own + "-XXXXXX";
  if (!mkdtemp(Fresh.data())) throw EOSError(Format("Cannot create folder \"%s\". %s", {Fresh, SysErrorMessage(errno)}), errno);
  return Fresh + PathDelim;
}
