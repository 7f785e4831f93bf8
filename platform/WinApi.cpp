#include "WinApi.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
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

// ---- Programs and documents ----

extern char** environ;

namespace {

TStartProcessHook& StartProcessHook() {
  static TStartProcessHook Hook;
  return Hook;
}

// The programs started here and not yet collected. The SIGCHLD handler waits for exactly these,
// so that children of others in the same process (Qt's, a test's) are left to their owners.
constexpr size_t ChildSlotCount = 256;
std::atomic<pid_t> ChildSlots[ChildSlotCount];
// Children that found no free slot; collected at the next start.
std::vector<pid_t>& OverflowChildren() {
  static std::vector<pid_t> List;
  return List;
}
struct sigaction PreviousChildAction {};

// Safe in a signal handler: only atomics and waitpid.
void CollectChildren() {
  for (std::atomic<pid_t>& Slot : ChildSlots) {
    pid_t Pid = Slot.load();
    if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == Pid) Slot.compare_exchange_strong(Pid, 0);
  }
}

// Collects the children that ended, then passes the signal on to whoever handled it before.
void ChildSignal(int Signal, siginfo_t* Info, void* Context) {
  int SavedErrno = errno;
  CollectChildren();
  if (PreviousChildAction.sa_flags & SA_SIGINFO) {
    if (PreviousChildAction.sa_sigaction) PreviousChildAction.sa_sigaction(Signal, Info, Context);
  } else if (PreviousChildAction.sa_handler != SIG_DFL && PreviousChildAction.sa_handler != SIG_IGN) {
    PreviousChildAction.sa_handler(Signal);
  }
  errno = SavedErrno;
}

void InstallChildHandler() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    struct sigaction Action {};
    Action.sa_sigaction = ChildSignal;
    Action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGCHLD, &Action, &PreviousChildAction);
  });
}

// A child that ended before it was recorded sent its signal too early; the collection after
// recording it catches that one.
void RecordChild(pid_t Pid) {
  std::vector<pid_t>& Overflow = OverflowChildren();
  std::erase_if(Overflow, [](pid_t P) { return waitpid(P, nullptr, WNOHANG) != 0; });
  bool Stored = false;
  for (std::atomic<pid_t>& Slot : ChildSlots) {
    pid_t Free = 0;
    if (Slot.compare_exchange_strong(Free, Pid)) {
      Stored = true;
      break;
    }
  }
  if (!Stored) Overflow.push_back(Pid);
  CollectChildren();
}

bool Spawn(const std::vector<std::string>& Arguments, const std::string& WorkingDir) {
  std::vector<char*> Argv;
  for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  if (!WorkingDir.empty()) posix_spawn_file_actions_addchdir_np(&Actions, WorkingDir.c_str());
  InstallChildHandler();
  pid_t Pid = 0;
  bool ByPath = Arguments[0].find(PathDelim) != std::string::npos;
  int R = ByPath ? posix_spawn(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ)
                 : posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  if (R != 0) return false;
  RecordChild(Pid);
  return true;
}

}  // namespace

bool StartProcess(const std::vector<std::string>& Arguments, const std::string& WorkingDir) {
  if (StartProcessHook()) return StartProcessHook()(Arguments, WorkingDir);
  return !Arguments.empty() && !Arguments[0].empty() && Spawn(Arguments, WorkingDir);
}

bool ShellOpen(const std::string& Document) { return StartProcess({"xdg-open", Document}); }

void SetStartProcessHook(TStartProcessHook Hook) { StartProcessHook() = std::move(Hook); }
