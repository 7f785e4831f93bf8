#include "ServeLauncher.h"

#include <cstdio>

#include "ConsoleRun.h"
#include "SysUtils.h"
#include "WinApi.h"

namespace {

using TServeEntry = int (*)(int Count, const char* const* Arguments);

// Never a name the loader would search for: a library found through the environment or the
// working folder must not run in place of the program's own.
std::string ServeLibraryPath() {
  const std::string Program = ProgramFileName();
  return Program.empty() ? std::string() : ExtractFilePath(Program) + ServeLibraryName;
}

int CannotLoad(const std::string& Reason) {
  std::fprintf(stderr, "ovrel_con: cannot load the page servers (%s): %s\n", ServeLibraryName, Reason.c_str());
  return rcFailure;
}

}  // namespace

bool IsServeCommand(const std::vector<std::string>& Arguments) {
  return !Arguments.empty() && (Arguments[0] == "--serve" || Arguments[0] == "--fastcgi");
}

int LaunchServeCommand(const std::vector<std::string>& Arguments) {
  const std::string Path = ServeLibraryPath();
  if (Path.empty()) return CannotLoad("the program's own folder is unknown");
  HMODULE Library = LoadLibrary(Path);
  if (!Library) return CannotLoad(LibraryError());
  auto Entry = reinterpret_cast<TServeEntry>(GetProcAddress(Library, ServeEntryName));
  if (!Entry) return CannotLoad(std::string("no entry ") + ServeEntryName);
  std::vector<const char*> Pointers;
  for (const std::string& Argument : Arguments) Pointers.push_back(Argument.c_str());
  Pointers.push_back(nullptr);
  // The library stays loaded: its threads and the kernel it loaded may outlive the call.
  return Entry(static_cast<int>(Arguments.size()), Pointers.data());
}
