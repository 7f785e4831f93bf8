#include "ServeLauncher.h"

#include <cstdio>

#include "ConsoleRun.h"
#include "SysUtils.h"
#include "WinApi.h"

namespace {

using TServeEntry = int (*)(int Count, const char* const* arguments);

// Never a name the loader would search for: a library found through the environment or the
// working folder must not run in place of the program's own.
std::string ServeLibraryPath() {
  const std::string program = ProgramFileName();
  return program.empty() ? std::string() : ExtractFilePath(program) + ServeLibraryName;
}

int CannotLoad(const std::string& reason) {
  std::fprintf(stderr, "ovrel_con: cannot load the page servers (%s): %s\n", ServeLibraryName, reason.c_str());
  return rcFailure;
}

}  // namespace

bool IsServeCommand(const std::vector<std::string>& arguments) {
  return !arguments.empty() && (arguments[0] == "--serve" || arguments[0] == "--fastcgi");
}

int LaunchServeCommand(const std::vector<std::string>& arguments) {
  const std::string path = ServeLibraryPath();
  if (path.empty()) return CannotLoad("the program's own folder is unknown");
  HMODULE library = LoadLibrary(path);
  if (!library) return CannotLoad(LibraryError());
  auto entry = reinterpret_cast<TServeEntry>(GetProcAddress(library, ServeEntryName));
  if (!entry) return CannotLoad(std::string("no entry ") + ServeEntryName);
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  // The library stays loaded: its threads and the kernel it loaded may outlive the call.
  return entry(static_cast<int>(arguments.size()), pointers.data());
}
