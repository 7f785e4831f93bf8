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
  } catch (const TOvrException& E) {
    return E.Message();
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "unknown failure";
  }
}

namespace {

constexpr std::string_view DocumentOption = "--document=";

}  // namespace

TConsoleRun::TConsoleRun(std::vector<std::string> Arguments)
    : FOutput(STDOUT_FILENO), FErrors(STDERR_FILENO) {
  auto Next = Arguments.begin();
  bool Named = false;
  if (Next != Arguments.end() && Next->rfind(DocumentOption, 0) == 0) {
    FDocument = Next->substr(DocumentOption.size());
    Named = true;
    ++Next;
  }
  if (Next != Arguments.end() && *Next == "--") ++Next;
  if (Next == Arguments.end()) return;
  FScriptFile = *Next;
  if (!Named) FDocument = FScriptFile;
  FScriptArguments.assign(Next + 1, Arguments.end());
}

int TConsoleRun::Execute() {
  if (FScriptFile.empty()) {
    ReportFailure("no script named");
    return rcCannotRead;
  }
  std::string Code;
  try {
    Code = ReadWholeFile(FScriptFile);
  } catch (...) {
    ReportFailure(CurrentExceptionMessage());
    return rcCannotRead;
  }
  try {
    LoadKernel(KernelLibraryName);
  } catch (...) {
    const std::string Reason = LibraryError();
    ReportFailure(CurrentExceptionMessage() + (Reason.empty() ? "" : " (" + Reason + ")"));
    return rcFailure;
  }
  return RunLoaded(Code);
}

// As in the editor, the kernel is shut down before the engine is released.
int TConsoleRun::RunLoaded(const std::string& Code) {
  std::unique_ptr<TOvrEngine> Engine;
  int Result = rcFailure;
  try {
    Engine = std::make_unique<TOvrEngine>(nullptr);
    Result = RunIn(*Engine, Code);
  } catch (...) {
    ReportFailure(CurrentExceptionMessage());
  }
  try {
    ShutdownKernel();
  } catch (...) {
    ReportFailure(CurrentExceptionMessage());
    Result = rcFailure;
  }
  return Result;
}

int TConsoleRun::RunIn(TOvrEngine& Engine, const std::string& Code) {
  Attach(Engine);
  Engine.SetFileName(FDocument);
  Engine.Execute(Code, !FDocument.empty() && IsServerPageFile(FDocument));
  if (Engine.ErrorNo() == 0) return FExitCode;
  WriteErrorLine(Engine.ErrorReport());
  return rcFailure;
}

void TConsoleRun::Attach(TOvrEngine& Engine) {
  Engine.SetOutputStream(&FOutput);
  Engine.SetOnReadText1([this](TOvrEngine* Sender, std::string& Text) { ReadLine(Text, Sender->ReadLimit()); });
  Engine.SetOnReadText2([this](TOvrEngine*, std::string& Text) { Text = ScriptArguments(); });
  Engine.SetOnQuery([this](TOvrEngine*, intptr_t Query, uintptr_t* Data) {
    if (Query == qcExit) FExitCode = static_cast<int>(static_cast<int32_t>(*Data));
  });
}

// Each argument ends with a zero byte, so an empty argument still counts.
std::string TConsoleRun::ScriptArguments() const {
  std::string Text;
  for (const std::string& Argument : FScriptArguments) Text.append(Argument).push_back('\0');
  return Text;
}

// The line keeps its line end, so only the end of the input answers an empty text. No more
// than Limit bytes are read (0: any number): the rest of a longer line stays unread.
void TConsoleRun::ReadLine(std::string& Text, size_t Limit) {
  int C;
  while ((Limit == 0 || Text.size() < Limit) && (C = std::getc(stdin)) != EOF) {
    Text.push_back(static_cast<char>(C));
    if (C == '\n') break;
  }
}

void TConsoleRun::WriteErrorLine(const std::string& Text) {
  const std::string Line = Text + "\n";
  FErrors.Write(Line.data(), static_cast<int32_t>(Line.size()));
}

// The program's own failures name the program, which tells them from a script's error report.
void TConsoleRun::ReportFailure(const std::string& Message) { WriteErrorLine("ovrel_con: " + Message); }
