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

HMODULE OpenLibrary(const std::string& path) {
  HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    LastLibraryError = reason ? reason : "cannot load " + path;
  }
  return module;
}

// The copy beside the program wins over any other, as on the system the editor was made for.
std::string BesideProgram(const std::string& FileName) {
  std::string program = ProgramFileName();
  if (program.empty()) return std::string();
  std::string candidate = ExtractFilePath(program) + FileName;
  return FileExists(candidate) ? candidate : std::string();
}

}  // namespace

HMODULE LoadLibrary(const std::string& FileName) {
  LastLibraryError.clear();
  if (FileName.empty()) {
    LastLibraryError = "no library name";
    return nullptr;
  }
  if (FileName.find(PathDelim) != std::string::npos) return OpenLibrary(FileName);
  std::string beside = BesideProgram(FileName);
  return OpenLibrary(beside.empty() ? FileName : beside);
}

void* GetProcAddress(HMODULE module, const char* Name) {
  if (!module || !Name) return nullptr;
  return dlsym(module, Name);
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

std::string LibraryError() { return LastLibraryError; }

// ---- Programs and documents ----

extern char** environ;

namespace {

TStartProcessHook& StartProcessHook() {
  static TStartProcessHook hook;
  return hook;
}

// The programs started here and not yet collected. The SIGCHLD handler waits for exactly these,
// so that children of others in the same process (Qt's, a test's) are left to their owners.
constexpr size_t ChildSlotCount = 256;
std::atomic<pid_t> ChildSlots[ChildSlotCount];
// Children that found no free slot; collected at the next start.
std::vector<pid_t>& OverflowChildren() {
  static std::vector<pid_t> list;
  return list;
}
struct sigaction PreviousChildAction {};

// Safe in a signal handler: only atomics and waitpid.
void CollectChildren() {
  for (std::atomic<pid_t>& slot : ChildSlots) {
    pid_t pid = slot.load();
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) slot.compare_exchange_strong(pid, 0);
  }
}

// Collects the children that ended, then passes the signal on to whoever handled it before.
void ChildSignal(int signal, siginfo_t* info, void* context) {
  int savedErrno = errno;
  CollectChildren();
  if (PreviousChildAction.sa_flags & SA_SIGINFO) {
    if (PreviousChildAction.sa_sigaction) PreviousChildAction.sa_sigaction(signal, info, context);
  } else if (PreviousChildAction.sa_handler != SIG_DFL && PreviousChildAction.sa_handler != SIG_IGN) {
    PreviousChildAction.sa_handler(signal);
  }
  errno = savedErrno;
}

void InstallChildHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = ChildSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, &PreviousChildAction);
  });
}

// A child that ended before it was recorded sent its signal too early; the collection after
// recording it catches that one.
void RecordChild(pid_t pid) {
  std::vector<pid_t>& overflow = OverflowChildren();
  std::erase_if(overflow, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
  bool stored = false;
  for (std::atomic<pid_t>& slot : ChildSlots) {
    pid_t free = 0;
    if (slot.compare_exchange_strong(free, pid)) {
      stored = true;
      break;
    }
  }
  if (!stored) overflow.push_back(pid);
  CollectChildren();
}

bool Spawn(const std::vector<std::string>& arguments, const std::string& workingDir) {
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  InstallChildHandler();
  pid_t pid = 0;
  bool byPath = arguments[0].find(PathDelim) != std::string::npos;
  int r = byPath ? posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ)
                 : posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  RecordChild(pid);
  return true;
}

}  // namespace

bool StartProcess(const std::vector<std::string>& arguments, const std::string& workingDir) {
  if (StartProcessHook()) return StartProcessHook()(arguments, workingDir);
  return !arguments.empty() && !arguments[0].empty() && Spawn(arguments, workingDir);
}

bool ShellOpen(const std::string& Document) { return StartProcess({"xdg-open", Document}); }

void SetStartProcessHook(TStartProcessHook hook) { StartProcessHook() = std::move(hook); }
