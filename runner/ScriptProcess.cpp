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

int OpenExitWatch(pid_t Pid) { return static_cast<int>(syscall(SYS_pidfd_open, Pid, 0)); }

void SetNonBlocking(int Handle) { fcntl(Handle, F_SETFL, fcntl(Handle, F_GETFL) | O_NONBLOCK); }

// In the child between fork and exec: only calls that are safe there. The child gets default
// signal handling and an open signal mask, dies with its parent, and reports a failed exec
// through Report.
[[noreturn]] void RunChild(char* const* Argv, int Input, int Output, int Errors, int Report, pid_t Parent) {
  dup2(Input, STDIN_FILENO);
  dup2(Output, STDOUT_FILENO);
  dup2(Errors, STDERR_FILENO);
  struct sigaction Default {};
  Default.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &Default, nullptr);
  sigset_t None;
  sigemptyset(&None);
  sigprocmask(SIG_SETMASK, &None, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != Parent) _exit(127);
  execv(Argv[0], Argv);
  int Error = errno;
  (void)!write(Report, &Error, sizeof Error);
  _exit(127);
}

}  // namespace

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
  FOnOutput = nullptr;
  FOnFinished = nullptr;
  if (Running()) {
    Kill();
    WaitForFinished(-1);
  }
  StopWatching();
}

bool TScriptProcess::Start(const std::vector<std::string>& Arguments) {
  FErrorText.clear();
  if (Running() || Arguments.empty()) return false;
  std::vector<char*> Argv;
  for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  int In[2], Out[2], Err[2], Report[2];
  if (pipe2(In, O_CLOEXEC) != 0 || pipe2(Out, O_CLOEXEC) != 0 || pipe2(Err, O_CLOEXEC) != 0 || pipe2(Report, O_CLOEXEC) != 0) {
    FErrorText = std::strerror(errno);
    return false;
  }
  const pid_t Parent = getpid();
  const pid_t Pid = fork();
  if (Pid == 0) RunChild(Argv.data(), In[0], Out[1], Err[1], Report[1], Parent);
  for (int Handle : {In[0], Out[1], Err[1], Report[1]}) ::close(Handle);
  int ExecError = Pid < 0 ? errno : 0;
  if (Pid > 0) {
    ssize_t N;
    do N = read(Report[0], &ExecError, sizeof ExecError);
    while (N < 0 && errno == EINTR);
    if (N != sizeof ExecError) ExecError = 0;
    if (ExecError != 0) waitpid(Pid, nullptr, 0);
  }
  ::close(Report[0]);
  if (ExecError != 0) {
    for (int Handle : {In[1], Out[0], Err[0]}) ::close(Handle);
    FErrorText = std::strerror(ExecError);
    return false;
  }
  FPid = Pid;
  FInput = In[1];
  SetNonBlocking(FInput);
  FInputNotifier = new QSocketNotifier(FInput, QSocketNotifier::Write, this);
  FInputNotifier->setEnabled(false);
  connect(FInputNotifier, &QSocketNotifier::activated, this, [this] { WriteInput(); });
  for (auto [Pipe, Handle] : {std::pair{FOutput.get(), Out[0]}, std::pair{FErrors.get(), Err[0]}}) {
    Pipe->Handle = Handle;
    SetNonBlocking(Handle);
    Pipe->Notifier = new QSocketNotifier(Handle, QSocketNotifier::Read, this);
    Pipe->Notifier->setEnabled(FReading);
    connect(Pipe->Notifier, &QSocketNotifier::activated, this, [this, Pipe] { ReadFrom(*Pipe, ReadChunk); });
  }
  FExitWatch = OpenExitWatch(Pid);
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

// At most Limit bytes, so that one busy pipe does not keep the window from everything else.
void TScriptProcess::ReadFrom(TPipe& Pipe, size_t Limit) {
  char Buffer[ReadChunk];
  size_t Done = 0;
  while (Pipe.Handle >= 0 && Done < Limit) {
    ssize_t N = read(Pipe.Handle, Buffer, std::min(sizeof Buffer, Limit - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && errno == EAGAIN) return;
    if (N <= 0) return Pipe.Close();
    Done += static_cast<size_t>(N);
    if (FOnOutput) FOnOutput(std::string_view(Buffer, static_cast<size_t>(N)), Pipe.Error);
  }
}

void TScriptProcess::Write(std::string_view Bytes) {
  if (FInput < 0) return;
  FPendingInput.append(Bytes);
  WriteInput();
}

void TScriptProcess::WriteInput() {
  while (FInput >= 0 && !FPendingInput.empty()) {
    ssize_t N = ::write(FInput, FPendingInput.data(), FPendingInput.size());
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && errno == EAGAIN) break;
    if (N < 0) return CloseInput();  // the child closed its input: what it did not take is dropped
    FPendingInput.erase(0, static_cast<size_t>(N));
  }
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
  FReading = Value;
  for (TPipe* Pipe : {FOutput.get(), FErrors.get()})
    if (Pipe->Notifier) Pipe->Notifier->setEnabled(Value);
}

void TScriptProcess::Terminate() {
  if (Running()) kill(FPid, SIGTERM);
}

void TScriptProcess::Kill() {
  if (Running()) kill(FPid, SIGKILL);
}

// True when the child has ended and was collected.
bool TScriptProcess::Collect(bool Wait) {
  if (!Running()) return true;
  int Status = 0;
  pid_t R;
  do R = waitpid(FPid, &Status, Wait ? 0 : WNOHANG);
  while (R < 0 && errno == EINTR);
  if (R == 0) return false;
  Finish(R == FPid ? Status : 0);
  return true;
}

// What the child wrote before it ended is still in the pipes: it is delivered first, whether or
// not reading is held back (a pipe holds little).
void TScriptProcess::Finish(int Status) {
  FPid = 0;
  for (TPipe* Pipe : {FOutput.get(), FErrors.get()}) ReadFrom(*Pipe, SIZE_MAX);
  StopWatching();
  if (!FOnFinished) return;
  if (WIFSIGNALED(Status))
    FOnFinished(WTERMSIG(Status), true);
  else
    FOnFinished(WEXITSTATUS(Status), false);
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

bool TScriptProcess::WaitForFinished(int Milliseconds) {
  if (!Running()) return true;
  if (Milliseconds < 0) return Collect(true);
  for (int Waited = 0;; Waited += 10) {
    if (Collect(false)) return true;
    if (Waited >= Milliseconds) return false;
    if (FExitWatch >= 0) {
      struct pollfd Watch {FExitWatch, POLLIN, 0};
      poll(&Watch, 1, std::min(10, Milliseconds - Waited));
    } else {
      usleep(10000);
    }
  }
}
