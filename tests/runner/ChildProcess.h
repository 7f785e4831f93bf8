#pragma once
// A program started by a test with its standard input, output and error on pipes: the test
// feeds the input, reads what the program writes as it writes it, and collects its exit code.

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The exit code of a program that had to be killed because it did not end in time.
inline constexpr int ProcessTimedOut = -1;

class TChildProcess {
public:
  // Arguments[0] is the program's path. WorkingDir empty: the test's own.
  explicit TChildProcess(const std::vector<std::string>& arguments, const std::string& workingDir = "");
  // A program still running is killed.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Queues bytes for the program's input; they are written while the test waits.
  void Write(std::string_view bytes);
  // Ends the program's input once the queued bytes are written.
  void CloseInput();
  // Waits until the output holds Text; false when it did not come in time or the output ended.
  bool WaitForOutput(std::string_view Text, int timeoutMs);
  // Waits for the program's end, reading all it writes; answers its exit code, 128 plus the
  // signal's number when a signal ended it, or ProcessTimedOut.
  int Wait(int timeoutMs);

  const std::string& Output() const { return FOutput; }
  const std::string& Errors() const { return FErrors; }
  pid_t Pid() const { return FPid; }

private:
  // One round of moving bytes in and out; false when there is nothing left to move.
  bool Pump(int timeoutMs);
  void WritePending();
  void ReadInto(int& handle, std::string& Text);
  void CloseHandle(int& handle);

  pid_t FPid = -1;
  int FInput = -1;
  int FOutputHandle = -1;
  int FErrorHandle = -1;
  bool FCloseInputWhenWritten = false;
  std::string FPendingInput;
  std::string FOutput;
  std::string FErrors;
};

struct TProcessResult {
  std::string Output;
  std::string Errors;
  int ExitCode;
};

// Runs a program to its end with input as its whole standard input.
TProcessResult RunProcess(const std::vector<std::string>& arguments, std::string_view input = "",
                          const std::string& workingDir = "");
