#pragma once
// The operating system's services as the system's units use them: loading a library and finding
// an exported routine by name.

#include <string>

// A loaded library; null stands for none.
using HMODULE = void*;

// Loads a library. A plain file name (no '/') is looked for in the program's own directory first,
// then through the ordinary library search; a name with a path is loaded as it stands. Returns null
// when the library cannot be loaded; LibraryError then tells why.
HMODULE LoadLibrary(const std::string& FileName);
// The address of the exported routine Name, or null.
void* GetProcAddress(HMODULE Module, const char* Name);
// Drops one load of the library; false when Module was not a loaded library.
bool FreeLibrary(HMODULE Module);
// The reason of the last failure of LoadLibrary on this thread, empty when there is none.
std::string LibraryError();
