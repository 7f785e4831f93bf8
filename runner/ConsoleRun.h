#pragma once
// The console interpreter's work: one script file run in the script kernel, its output on
// standard output, its readln() lines from standard input, its sys::args() from the command line
// and its exit code from sys::exit(). The script's bytes go to the kernel as they are (GBK).
//
// The script may stand for a document elsewhere ("--document=PATH"): the editor runs the unsaved
// text of a document from a scratch copy, which must behave as the document itself would. The
// document's name then decides everything a script file's name decides: where its includes are
// looked for (beside it; in the current folder for an untitled document, PATH empty), whether
// it runs as a plain script or a server page (an untitled document is a plain script), and the
// file name the kernel knows it by.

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
  // Arguments: "--document=PATH" (optional; "--" ends the options), the script's path, then the
  // script's own arguments.
  explicit TConsoleRun(std::vector<std::string> arguments);
  // Runs the script and answers the process's exit code. Nothing escapes as an exception.
  int Execute();

private:
  int RunLoaded(const std::string& Code);
  int RunIn(TOvrEngine& engine, const std::string& Code);
  void Attach(TOvrEngine& engine);
  std::string ScriptArguments() const;
  void ReadLine(std::string& Text, size_t limit);
  void WriteErrorLine(const std::string& Text);
  void ReportFailure(const std::string& Message);

  std::string FScriptFile;
  std::string FDocument;  // the file the script stands for: FScriptFile, or the document named
  std::vector<std::string> FScriptArguments;
  THandleStream FOutput;
  THandleStream FErrors;
  int FExitCode = rcSuccess;
};

// The message for a failure caught from the kernel binding or the platform, which do not share
// one exception base.
std::string CurrentExceptionMessage();
