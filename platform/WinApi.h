#pragma once
// The operating system's services as the system's units use them: loading a library and finding
// an exported routine by name.

#include <functional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// ---- Programs, documents and files, as the editor's front end uses them ----

// Starts a program with exactly these arguments and does not wait for it. Arguments[0] is the
// program (a path, or a name looked up in PATH) and becomes its argv[0]; no shell is involved and
// nothing is parsed, so no argument can change what runs. The program inherits the environment
// and the current directory. False when it could not be started.
bool StartProcess(const std::vector<std::string>& Arguments);
// Opens a document with the user's program for its kind (xdg-open), through StartProcess.
bool ShellOpen(const std::string& Document);
// Receives every StartProcess call in place of the system (for tests); answers its result. An
// empty hook restores the real start.
using TStartProcessHook = std::function<bool(const std::vector<std::string>& Arguments)>;
void SetStartProcessHook(TStartProcessHook Hook);

// The full paths of the files in the mask's folder whose names match its last part ("*" and "?"
// wildcards). As on the system the editor was made for, "name.*" also matches "name" itself.
std::vector<std::string> FindFiles(const std::string& Mask);
// A whole file's bytes. Raises EFOpenError or EReadError.
std::string ReadWholeFile(const std::string& FileName);
// Writes Data as the new content of FileName without ever leaving it half written: the bytes go
// to a new file beside it (beside the target of a symbolic link), which then takes its place and
// keeps its permissions. Raises EFCreateError or EWriteError and leaves the old file as it was.
void SaveFileReplacing(const std::string& FileName, std::string_view Data);
// True when new files can be made in the folder.
bool DirectoryWritable(const std::string& Path);
// A scratch name that no other running program uses: Stem followed by Id as eight upper-case
// hexadecimal digits, or by the next number when another running program holds that one. The
// hold is a lock on the file Name + ".lock", kept until LockHandle is closed or the process ends,
// so a name left behind by a program that died is free again. When the lock file cannot be made
// at all, the first name is answered and LockHandle is -1.
std::string ClaimScratchName(const std::string& Stem, uint32_t Id, int& LockHandle);
// The user's private folder for files of a running program: $XDG_RUNTIME_DIR, or else a folder
// of the temp folder that only the user can enter, made when missing.
std::string UserRuntimeDir();
