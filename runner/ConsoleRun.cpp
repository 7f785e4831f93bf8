#include "ConsoleRun.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "ScriptKind.h"
#include "WinApi.h"
#include "ovru.h"

std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const TOvrException& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure";
  }
}

namespace {

constexpr std::string_view DocumentOption = "--document=";

}  // namespace

TConsoleRun::TConsoleRun(std::vector<std::string> arguments)
    : FOutput(STDOUT_FILENO), FErrors(STDERR_FILENO) {
  auto next = arguments.begin();
  bool named = false;
  if (next != arguments.end() && next->rfind(DocumentOption, 0) == 0) {
    FDocument = next->substr(DocumentOption.size());
    named = true;
    ++next;
  }
  if (next != arguments.end() && *next == "--") ++next;
  if (next == arguments.end()) return;
  FScriptFile = *next;
  if (!named) FDocument = FScriptFile;
  FScriptArguments.assign(next + 1, arguments.end());
}

int TConsoleRun::Execute() {
  if (FScriptFile.empty()) {
    ReportFailure("no script named");
    return rcCannotRead;
  }
  std::string code;
  try {
    code = ReadWholeFile(FScriptFile);
  } catch (...) {
    ReportFailure(CurrentExceptionMessage());
    return rcCannotRead;
  }
  try {
    LoadKernel(KernelLibraryName);
  } catch (...) {
    const std::string reason = LibraryError();
    ReportFailure(CurrentExceptionMessage() + (reason.empty() ? "" : " (" + reason + ")"));
    return rcFailure;
  }
  return RunLoaded(code);
}

// As in the editor, the kernel is shut down before the engine is released.
int TConsoleRun::RunLoaded(const std::string& Code) {
  std::unique_ptr<TOvrEngine> engine;
  int result = rcFailure;
  try {
    engine = std::make_unique<TOvrEngine>(nullptr);
    result = RunIn(*engine, Code);
  } catch (...) {
    ReportFailure(CurrentExceptionMessage());
  }
  try {
    ShutdownKernel();
  } catch (...) {
    ReportFailure(CurrentExceptionMessage());
    result = rcFailure;
  }
  return result;
}

int TConsoleRun::RunIn(TOvrEngine& engine, const std::string& Code) {
  Attach(engine);
  engine.SetFileName(FDocument);
  engine.Execute(Code, !FDocument.empty() && IsServerPageFile(FDocument));
  if (engine.ErrorNo() == 0) return FExitCode;
  WriteErrorLine(engine.ErrorReport());
  return rcFailure;
}

void TConsoleRun::Attach(TOvrEngine& engine) {
  engine.SetOutputStream(&FOutput);
  engine.SetOnReadText1([this](TOvrEngine* Sender, std::string& Text) { ReadLine(Text, Sender->ReadLimit()); });
  engine.SetOnReadText2([this](TOvrEngine*, std::string& Text) { Text = ScriptArguments(); });
  engine.SetOnQuery([this](TOvrEngine*, intptr_t query, uintptr_t* Data) {
    if (query == qcExit) FExitCode = static_cast<int>(static_cast<int32_t>(*Data));
  });
}

// Each argument ends with a zero byte, so an empty argument still counts.
std::string TConsoleRun::ScriptArguments() const {
  std::string text;
  for (const std::string& argument : FScriptArguments) text.append(argument).push_back('\0');
  return text;
}

// The line keeps its line end, so only the end of the input answers an empty text. No more
// than limit bytes are read (0: any number): the rest of a longer line stays unread.
void TConsoleRun::ReadLine(std::string& Text, size_t limit) {
  int c;
  while ((limit == 0 || Text.size() < limit) && (c = std::getc(stdin)) != EOF) {
    Text.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
}

void TConsoleRun::WriteErrorLine(const std::string& Text) {
  const std::string line = Text + "\n";
  FErrors.Write(line.data(), static_cast<int32_t>(line.size()));
}

// The program's own failures name the program, which tells them from a script's error report.
void TConsoleRun::ReportFailure(const std::string& Message) { WriteErrorLine("ovrel_con: " + Message); }
