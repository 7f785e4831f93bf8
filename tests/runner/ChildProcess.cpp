#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

int MsLeft(TClock::time_point Deadline) {
  const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  return Left > 0 ? static_cast<int>(Left) : 0;
}

void MakePipe(int Ends[2]) {
  if (pipe2(Ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

int ExitCodeOf(int Status) {
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  return WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : ProcessTimedOut;
}

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& Arguments, const std::string& WorkingDir) {
  // Writing to a program that has ended must fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  int In[2], Out[2], Err[2];
  MakePipe(In);
  MakePipe(Out);
  MakePipe(Err);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, In[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&Actions, Err[1], STDERR_FILENO);
  if (!WorkingDir.empty()) posix_spawn_file_actions_addchdir_np(&Actions, WorkingDir.c_str());
  std::vector<char*> Argv;
  for (const std::string& A : Arguments) Argv.push_back(const_cast<char*>(A.c_str()));
  Argv.push_back(nullptr);
  const int Error = posix_spawn(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(In[0]);
  close(Out[1]);
  close(Err[1]);
  FInput = In[1];
  FOutputHandle = Out[0];
  FErrorHandle = Err[0];
  fcntl(FInput, F_SETFL, O_NONBLOCK);
  if (Error != 0) {
    FPid = -1;
    CloseHandle(FInput);
    CloseHandle(FOutputHandle);
    CloseHandle(FErrorHandle);
    throw std::runtime_error("cannot start " + Arguments.at(0));
  }
}

TChildProcess::~TChildProcess() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
  CloseHandle(FInput);
  CloseHandle(FOutputHandle);
  CloseHandle(FErrorHandle);
}

void TChildProcess::Write(std::string_view Bytes) { FPendingInput.append(Bytes); }

void TChildProcess::CloseInput() {
  FCloseInputWhenWritten = true;
  if (FPendingInput.empty()) CloseHandle(FInput);
}

bool TChildProcess::WaitForOutput(std::string_view Text, int TimeoutMs) {
  const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  while (FOutput.find(Text) == std::string::npos) {
    if (MsLeft(Deadline) == 0 || !Pump(MsLeft(Deadline))) return FOutput.find(Text) != std::string::npos;
  }
  return true;
}

int TChildProcess::Wait(int TimeoutMs) {
  const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  while (MsLeft(Deadline) > 0 && Pump(MsLeft(Deadline))) {
  }
  int Status = 0;
  if (FOutputHandle >= 0 || FErrorHandle >= 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, &Status, 0);
    FPid = -1;
    return ProcessTimedOut;
  }
  waitpid(FPid, &Status, 0);
  FPid = -1;
  return ExitCodeOf(Status);
}

bool TChildProcess::Pump(int TimeoutMs) {
  pollfd Fds[3];
  nfds_t Count = 0;
  if (FInput >= 0 && !FPendingInput.empty()) Fds[Count++] = {FInput, POLLOUT, 0};
  if (FOutputHandle >= 0) Fds[Count++] = {FOutputHandle, POLLIN, 0};
  if (FErrorHandle >= 0) Fds[Count++] = {FErrorHandle, POLLIN, 0};
  if (Count == 0) return false;
  if (poll(Fds, Count, TimeoutMs) < 0 && errno != EINTR) return false;
  for (nfds_t I = 0; I < Count; ++I) {
    if (Fds[I].revents == 0) continue;
    if (Fds[I].fd == FInput) WritePending();
    else if (Fds[I].fd == FOutputHandle) ReadInto(FOutputHandle, FOutput);
    else ReadInto(FErrorHandle, FErrors);
  }
  return true;
}

void TChildProcess::WritePending() {
  const ssize_t N = write(FInput, FPendingInput.data(), FPendingInput.size());
  if (N > 0) FPendingInput.erase(0, static_cast<size_t>(N));
  // A program that stopped reading gets no more input.
  if (N < 0 && errno != EAGAIN && errno != EINTR) FPendingInput.clear();
  if (FPendingInput.empty() && FCloseInputWhenWritten) CloseHandle(FInput);
}

void TChildProcess::ReadInto(int& Handle, std::string& Text) {
  char Buffer[65536];
  const ssize_t N = read(Handle, Buffer, sizeof Buffer);
  if (N > 0) Text.append(Buffer, static_cast<size_t>(N));
  else if (N == 0 || (errno != EINTR && errno != EAGAIN)) CloseHandle(Handle);
}

void TChildProcess::CloseHandle(int& Handle) {
  if (Handle >= 0) close(Handle);
  Handle = -1;
}

TProcessResult RunProcess(const std::vector<std::string>& Arguments, std::string_view Input,
                          const std::string& WorkingDir) {
  TChildProcess Child(Arguments, WorkingDir);
  Child.Write(Input);
  Child.CloseInput();
  const int ExitCode = Child.Wait(60000);
  return {Child.Output(), Child.Errors(), ExitCode};
}
