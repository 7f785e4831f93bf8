/*
 * Runs a child through fork and execv with its standard input, output and error on non-blocking
 * pipes. Qt socket notifiers watch the pipes, so the event loop never waits on the child. Output
 * reaches OnOutput in chunks, marked by the pipe it came from. Input waits in FPendingInput and is
 * written as the pipe takes it. A pidfd notifier, or a 50 ms timer where pidfds are missing, calls
 * Collect, which reaps the child, drains both pipes, tears every watcher down in StopWatching and
 * then reports the exit code or signal through OnFinished.
 */
#include "ScriptProcess.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Bytes read per wake-up of a pipe: enough for speed, small enough that the window stays quick.
constexpr size_t ReadChunk = 64 * 1024;
// Where the system has no pidfds, the child's end is looked for this often.
constexpr int ExitPollMs = 50;

// Answers a descriptor that turns readable when pid ends, or -1 where the kernel has no
// pidfd_open; Start then polls instead.
int OpenExitWatch(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

void SetNonBlocking(int handle) { fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) | O_NONBLOCK); }

// In the child between fork and exec: only calls that are safe there. The child gets default
// signal handling and an open signal mask, dies with its parent, and reports a failed exec
// through report.
[[noreturn]] void RunChild(char* const* argv, int input, int output, int errors, int report, pid_t Parent) {
  // dup2 leaves the copies without close-on-exec, so the three standard handles survive execv
  // while every pipe end, opened with O_CLOEXEC, is closed by it.
  dup2(input, STDIN_FILENO);
  dup2(output, STDOUT_FILENO);
  dup2(errors, STDERR_FILENO);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  // An ignored SIGPIPE and a blocked signal mask would both carry across execv into the
  // interpreter, so both are reset here.
  sigaction(SIGPIPE, &defaultAction, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // If the parent died before prctl took effect, the child already has another parent and the
  // death signal will never come, so it exits instead.
  if (getppid() != Parent) _exit(127);
  execv(argv[0], argv);
  // Reached only when execv failed: the errno goes to the parent. On success the report pipe's
  // write end closes at exec, and the parent reads end of file.
  int error = errno;
  (void)!write(report, &error, sizeof error);
  _exit(127);
}

}  // namespace

// Close deletes the notifier before closing its descriptor, so nothing watches a closed or reused
// handle, and it may run again on a closed pipe.
struct TScriptProcess::TPipe {
  int Handle = -1;
  bool Error = false;
  QSocketNotifier* Notifier = nullptr;

  void Close() {
    delete Notifier;
    Notifier = nullptr;
    if (Handle >= 0) ::close(Handle);
    Handle = -1;
  }
};

TScriptProcess::TScriptProcess(QObject* Parent)
    : QObject(Parent), FOutput(std::make_unique<TPipe>()), FErrors(std::make_unique<TPipe>()) {
  FErrors->Error = true;
}

TScriptProcess::~TScriptProcess() {
  // Cleared first, so killing and collecting the child here calls back into no owner that is being
  // destroyed.
  FOnOutput = nullptr;
  FOnFinished = nullptr;
  if (Running()) {
    Kill();
    WaitForFinished(-1);
  }
  StopWatching();
}

bool TScriptProcess::Start(const std::vector<std::string>& arguments) {
  FErrorText.clear();
  // A second start while running, or no arguments at all, fails with ErrorText left empty.
  if (Running() || arguments.empty()) return false;
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int in[2], out[2], err[2], report[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    FErrorText = std::strerror(errno);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) RunChild(argv.data(), in[0], out[1], err[1], report[1], parent);
  // Without these closes the report read below would never see end of file, and the output pipes
  // would never report the child's end.
  for (int handle : {in[0], out[1], err[1], report[1]}) ::close(handle);
  int execError = pid < 0 ? errno : 0;
  if (pid > 0) {
    ssize_t n;
    do n = read(report[0], &execError, sizeof execError);
    while (n < 0 && errno == EINTR);
    // Example: execv fails with ENOENT, the child writes that errno, and the child is reaped here
    // while Start fails with strerror's text. Zero bytes, meaning exec succeeded, or a short read
    // both count as success.
    if (n != sizeof execError) execError = 0;
    if (execError != 0) waitpid(pid, nullptr, 0);
  }
  ::close(report[0]);
  if (execError != 0) {
    for (int handle : {in[1], out[0], err[0]}) ::close(handle);
    FErrorText = std::strerror(execError);
    return false;
  }
  FPid = pid;
  FInput = in[1];
  SetNonBlocking(FInput);
  FInputNotifier = new QSocketNotifier(FInput, QSocketNotifier::Write, this);
  // The write notifier stays disabled until a write meets a full pipe (EAGAIN).
  FInputNotifier->setEnabled(false);
  connect(FInputNotifier, &QSocketNotifier::activated, this, [this] { WriteInput(); });
  for (auto [reader, fd] : {std::pair{FOutput.get(), out[0]}, std::pair{FErrors.get(), err[0]}}) {
    reader->Handle = fd;
    SetNonBlocking(fd);
    reader->Notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    // Reading that was held back before Start stays held back for the new pipes.
    reader->Notifier->setEnabled(FReading);
    connect(reader->Notifier, &QSocketNotifier::activated, this, [this, reader] { ReadFrom(*reader, ReadChunk); });
  }
  FExitWatch = OpenExitWatch(pid);
  if (FExitWatch >= 0) {
    FExitNotifier = new QSocketNotifier(FExitWatch, QSocketNotifier::Read, this);
    connect(FExitNotifier, &QSocketNotifier::activated, this, [this] { Collect(false); });
  } else {
    FExitPoll = new QTimer(this);
    connect(FExitPoll, &QTimer::timeout, this, [this] { Collect(false); });
    FExitPoll->start(ExitPollMs);
  }
  return true;
}

// At most limit bytes, so that one busy pipe does not keep the window from everything else.
void TScriptProcess::ReadFrom(TPipe& pipe, size_t limit) {
  char buffer[ReadChunk];
  size_t done = 0;
  // From a notifier the limit is ReadChunk, so one wake-up reads at most 64 KiB; Finish passes
  // SIZE_MAX to read until the pipe is empty or closed.
  while (pipe.Handle >= 0 && done < limit) {
    ssize_t n = read(pipe.Handle, buffer, std::min(sizeof buffer, limit - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    // End of file or a read error closes the pipe and its notifier; EAGAIN above only means
    // nothing is there yet.
    if (n <= 0) return pipe.Close();
    done += static_cast<size_t>(n);
    if (FOnOutput) FOnOutput(std::string_view(buffer, static_cast<size_t>(n)), pipe.Error);
  }
}

void TScriptProcess::Write(std::string_view bytes) {
  // Bytes written after the input was closed are dropped.
  if (FInput < 0) return;
  FPendingInput.append(bytes);
  WriteInput();
}

void TScriptProcess::WriteInput() {
  while (FInput >= 0 && !FPendingInput.empty()) {
    ssize_t n = ::write(FInput, FPendingInput.data(), FPendingInput.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n < 0) return CloseInput();  // the child closed its input: what it did not take is dropped
    FPendingInput.erase(0, static_cast<size_t>(n));
  }
  // A writable pipe would wake the notifier without end, so it listens only while bytes wait.
  if (FInputNotifier) FInputNotifier->setEnabled(!FPendingInput.empty());
  if (FPendingInput.empty() && FCloseInputWhenWritten) CloseInput();
}

void TScriptProcess::CloseWrite() {
  FCloseInputWhenWritten = true;
  WriteInput();
}

void TScriptProcess::CloseInput() {
  delete FInputNotifier;
  FInputNotifier = nullptr;
  if (FInput >= 0) ::close(FInput);
  FInput = -1;
  FPendingInput.clear();
}

void TScriptProcess::SetReading(bool Value) {
  // With the notifiers off nothing is read; the pipe fills and the child blocks at its next write.
  FReading = Value;
  for (TPipe* pipe : {FOutput.get(), FErrors.get()})
    if (pipe->Notifier) pipe->Notifier->setEnabled(Value);
}

void TScriptProcess::Terminate() {
  if (Running()) kill(FPid, SIGTERM);
}

void TScriptProcess::Kill() {
  if (Running()) kill(FPid, SIGKILL);
}

// True when the child has ended and was collected.
bool TScriptProcess::Collect(bool wait) {
  if (!Running()) return true;
  int status = 0;
  pid_t r;
  do r = waitpid(FPid, &status, wait ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  // Any other result also ends the run; an error from waitpid is reported as status 0, that is
  // exit code 0.
  Finish(r == FPid ? status : 0);
  return true;
}

// What the child wrote before it ended is still in the pipes: it is delivered first, whether or
// not reading is held back (a pipe holds little).
void TScriptProcess::Finish(int status) {
  // Cleared first, so Running is false during the drain and in OnFinished, and a further Collect
  // returns at once.
  FPid = 0;
  for (TPipe* pipe : {FOutput.get(), FErrors.get()}) ReadFrom(*pipe, SIZE_MAX);
  StopWatching();
  if (!FOnFinished) return;
  if (WIFSIGNALED(status))
    FOnFinished(WTERMSIG(status), true);
  else
    FOnFinished(WEXITSTATUS(status), false);
}

void TScriptProcess::StopWatching() {
  FOutput->Close();
  FErrors->Close();
  CloseInput();
  delete FExitNotifier;
  FExitNotifier = nullptr;
  delete FExitPoll;
  FExitPoll = nullptr;
  if (FExitWatch >= 0) ::close(FExitWatch);
  FExitWatch = -1;
}

bool TScriptProcess::WaitForFinished(int milliseconds) {
  if (!Running()) return true;
  if (milliseconds < 0) return Collect(true);
  // Checks every 10 ms, so 300 ms means about 31 checks. With a pidfd, poll wakes as soon as the
  // child ends; without one each step sleeps the full 10 ms. The calling thread blocks throughout.
  for (int waited = 0;; waited += 10) {
    if (Collect(false)) return true;
    if (waited >= milliseconds) return false;
    if (FExitWatch >= 0) {
      struct pollfd watch {FExitWatch, POLLIN, 0};
      poll(&watch, 1, std::min(10, milliseconds - waited));
    } else {
      usleep(10000);
    }
  }
}
