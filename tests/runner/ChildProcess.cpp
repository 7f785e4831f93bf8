/*
 * Starts a program with its standard input, output and error on three pipes, then moves bytes
 * through a queue of pending input and two growing text buffers. Pump does one poll round and
 * either writes pending input or reads from whichever output is ready. WaitForOutput and Wait
 * repeat Pump until a deadline passes or every pipe is closed. A closed handle is always set to
 * -1, which keeps it out of later polls and makes repeated closing harmless.
 */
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

// Passed to posix_spawn, so variables a test sets with setenv reach the program.
extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

int MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void MakePipe(int ends[2]) {
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// For example, a program killed by SIGKILL (9) gives 137; a status that is neither an exit nor a
// signal gives ProcessTimedOut.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : ProcessTimedOut;
}

}  // namespace

TChildProcess::TChildProcess(const std::vector<std::string>& arguments, const std::string& workingDir) {
  // Writing to a program that has ended must fail, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  MakePipe(in);
  MakePipe(out);
  MakePipe(err);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
  if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // posix_spawn returns the error number instead of setting errno, and it runs argv[0] as a path
  // with no PATH search.
  const int error = posix_spawn(&FPid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; if it kept out[1] and err[1], the output pipes would never
  // reach end of file.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  FInput = in[1];
  FOutputHandle = out[0];
  FErrorHandle = err[0];
  // Non-blocking, so a full pipe makes WritePending write part of the input or nothing, instead of
  // stalling the loop.
  fcntl(FInput, F_SETFL, O_NONBLOCK);
  if (error != 0) {
    FPid = -1;
    CloseHandle(FInput);
    CloseHandle(FOutputHandle);
    CloseHandle(FErrorHandle);
    throw std::runtime_error("cannot start " + arguments.at(0));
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

void TChildProcess::Write(std::string_view bytes) { FPendingInput.append(bytes); }

void TChildProcess::CloseInput() {
  FCloseInputWhenWritten = true;
  if (FPendingInput.empty()) CloseHandle(FInput);
}

bool TChildProcess::WaitForOutput(std::string_view Text, int timeoutMs) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  while (FOutput.find(Text) == std::string::npos) {
    // Pump also returns true when poll times out, so the deadline is checked again each round; the
    // last round may still have brought Text.
    if (MsLeft(deadline) == 0 || !Pump(MsLeft(deadline))) return FOutput.find(Text) != std::string::npos;
  }
  return true;
}

int TChildProcess::Wait(int timeoutMs) {
  const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  while (MsLeft(deadline) > 0 && Pump(MsLeft(deadline))) {
  }
  int status = 0;
  // An output pipe that is still open counts as not ended in time, so the program is killed and
  // reaped.
  if (FOutputHandle >= 0 || FErrorHandle >= 0) {
    kill(FPid, SIGKILL);
    waitpid(FPid, &status, 0);
    FPid = -1;
    return ProcessTimedOut;
  }
  waitpid(FPid, &status, 0);
  FPid = -1;
  return ExitCodeOf(status);
}

bool TChildProcess::Pump(int timeoutMs) {
  pollfd fds[3];
  nfds_t count = 0;
  // Input is polled only while bytes are pending; an idle, writable pipe would otherwise end every
  // poll at once.
  if (FInput >= 0 && !FPendingInput.empty()) fds[count++] = {FInput, POLLOUT, 0};
  if (FOutputHandle >= 0) fds[count++] = {FOutputHandle, POLLIN, 0};
  if (FErrorHandle >= 0) fds[count++] = {FErrorHandle, POLLIN, 0};
  if (count == 0) return false;
  // revents start at 0, so a poll interrupted by a signal makes a round where nothing is handled.
  if (poll(fds, count, timeoutMs) < 0 && errno != EINTR) return false;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == FInput) WritePending();
    else if (fds[i].fd == FOutputHandle) ReadInto(FOutputHandle, FOutput);
    else ReadInto(FErrorHandle, FErrors);
  }
  return true;
}

void TChildProcess::WritePending() {
  const ssize_t n = write(FInput, FPendingInput.data(), FPendingInput.size());
  if (n > 0) FPendingInput.erase(0, static_cast<size_t>(n));
  // A program that stopped reading gets no more input.
  if (n < 0 && errno != EAGAIN && errno != EINTR) FPendingInput.clear();
  if (FPendingInput.empty() && FCloseInputWhenWritten) CloseHandle(FInput);
}

void TChildProcess::ReadInto(int& handle, std::string& Text) {
  char buffer[65536];
  const ssize_t n = read(handle, buffer, sizeof buffer);
  if (n > 0) Text.append(buffer, static_cast<size_t>(n));
  else if (n == 0 || (errno != EINTR && errno != EAGAIN)) CloseHandle(handle);
}

void TChildProcess::CloseHandle(int& handle) {
  if (handle >= 0) close(handle);
  handle = -1;
}

TProcessResult RunProcess(const std::vector<std::string>& arguments, std::string_view input,
                          const std::string& workingDir) {
  TChildProcess child(arguments, workingDir);
  child.Write(input);
  child.CloseInput();
  // Output and errors are returned even when the program was killed after 60 seconds.
  const int exitCode = child.Wait(60000);
  return {child.Output(), child.Errors(), exitCode};
}
