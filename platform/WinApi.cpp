#include "WinApi.h"

#include <dlfcn.h>

#include "SysUtils.h"

namespace {

thread_local std::string LastLibraryError;

HMODULE OpenLibrary(const std::string& Path) {
  HMODULE Module = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!Module) {
    const char* Reason = dlerror();
    LastLibraryError = Reason ? Reason : "cannot load " + Path;
  }
  return Module;
}

// The copy beside the program wins over any other, as on the system the editor was made for.
std::string BesideProgram(const std::string& FileName) {
  std::string Program = ProgramFileName();
  if (Program.empty()) return std::string();
  std::string Candidate = ExtractFilePath(Program) + FileName;
  return FileExists(Candidate) ? Candidate : std::string();
}

}  // namespace

HMODULE LoadLibrary(const std::string& FileName) {
  LastLibraryError.clear();
  if (FileName.empty()) {
    LastLibraryError = "no library name";
    return nullptr;
  }
  if (FileName.find(PathDelim) != std::string::npos) return OpenLibrary(FileName);
  std::string Beside = BesideProgram(FileName);
  return OpenLibrary(Beside.empty() ? FileName : Beside);
}

void* GetProcAddress(HMODULE Module, const char* Name) {
  if (!Module || !Name) return nullptr;
  return dlsym(Module, Name);
}

bool FreeLibrary(HMODULE Module) { return Module && dlclose(Module) == 0; }

std::string LibraryError() { return LastLibraryError; }
