#pragma once
// The console interpreter's work: one script file run in the script kernel, its output on
// standard output, its readln() lines from standard input, its sys::args() from the command line
// and its exit code from sys::exit(). The script's bytes go to the kernel as they are (GBK).

#include <string>
#include <vector>

#include "HandleStream.h"

class TOvrEngine;

// The process's exit codes.
enum TRunExitCode : int {
  rcSuccess = 0,
  rcFailure = 1,     // an error in the script, or the kernel could not load or run it
  rcCannotRead = 2,  // the script file could not be read, or no script was named
};

class TConsoleRun {
public:
  // Arguments: the script's path, then the script's own arguments.
  explicit TConsoleRun(std::vector<std::string> Arguments);
  // Runs the script and answers the process's exit code. Nothing escapes as an exception.
  int Execute();

private:
  int RunLoaded(const std::string& Code);
  int RunIn(TOvrEngine& Engine, const std::string& Code);
  void Attach(TOvrEngine& Engine);
  std::string ScriptArguments() const;
  void ReadLine(std::string& Text);
  void WriteErrorLine(const std::string& Text);
  void ReportFailure(const std::string& Message);

  std::string FScriptFile;
  std::vector<std::string> FScriptArguments;
  THandleStream FOutput;
  THandleStream FErrors;
  int FExitCode = rcSuccess;
};

// The message for a failure caught from the kernel binding or the platform, which do not share
// one exception base.
std::string CurrentExceptionMessage();
