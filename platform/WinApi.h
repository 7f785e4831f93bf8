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
void* GetProcAddress(HMODULE module, const char* Name);
// Drops one load of the library; false when module was not a loaded library.
bool FreeLibrary(HMODULE module);
// The reason of the last failure of LoadLibrary on this thread, empty when there is none.
std::string LibraryError();

// ---- Programs and documents, as the editor's front end uses them ----

// Starts a program with exactly these arguments and does not wait for it. Arguments[0] is the
// program (a path, or a name looked up in PATH) and becomes its argv[0]; no shell is involved and
// nothing is parsed, so no argument can change what runs. The program inherits the environment,
// and the current directory unless workingDir names another. False when it could not be started.
// A started program that ends is collected at once (a SIGCHLD handler waits for exactly the
// programs started here), so none stays behind as a zombie.
bool StartProcess(const std::vector<std::string>& arguments, const std::string& workingDir = std::string());
// Opens a document with the user's program for its kind (xdg-open), through StartProcess.
bool ShellOpen(const std::string& Document);
// Receives every StartProcess call in place of the system (for tests); answers its result. An
// empty hook restores the real start.
using TStartProcessHook = std::function<bool(const std::vector<std::string>& arguments, const std::string& workingDir)>;
void SetStartProcessHook(TStartProcessHook hook);

// ---- Files ----

// The full paths of the files in the mask's folder whose names match its last part ("*" and "?"
// wildcards). As on the system the editor was made for, "name.*" also matches "name" itself.
std::vector<std::string> FindFiles(const std::string& mask);
// A whole file's bytes. Only a regular file is read: a folder, a device or a pipe is refused
// before anything is read from it (a pipe is never waited on), and so is a file larger than
// MaxSize, with its size in the message. Raises EFOpenError or EReadError.
std::string ReadWholeFile(const std::string& FileName, uint64_t maxSize = UINT64_MAX);
// A size for messages: "300 bytes", "12.5 KB", "256 MB", "1.5 GB" (units of 1024).
std::string SizeText(uint64_t bytes);

// Writes Data as the new content of FileName (the file a symbolic link names, when it is one),
// keeping the file what it was: its permissions, owner and hard links.
// - A file the user may not write is refused (read-only by its permissions, or not the user's to
//   write), as is anything but a regular file: EFCreateError naming the file, nothing written.
// - Usually the bytes go to a new file beside the old one, which then takes its place, so a
//   failed save never leaves a half-written file. The new file has no name until it is complete
//   (or, where the file system cannot do that, a hidden name ".NAME.ovrelpad-XXXXXX" that the
//   next save of the file removes), so a save killed half-way leaves nothing behind.
// - The file itself is written over (room for the new bytes is taken first, so a full disk fails
//   before the old bytes are touched) when a new file would lose something: the file has several
//   hard links, belongs to another user, or lies in a folder where the user may not make files.
// A new file gets the permissions the user's umask gives. Raises EFCreateError or EWriteError.
void SaveFileReplacing(const std::string& FileName, std::string_view Data);

// What a file on disk is at one moment, to tell whether it changed since: equal stamps mean the
// same file with, as far as the system tells, the same content.
struct TFileStamp {
  bool Exists = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t ModifiedNs = 0;  // last change of the content, in nanoseconds since 1970
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};
// The stamp of the file a path names (links followed); Exists false when there is none.
TFileStamp FileStampOf(const std::string& FileName);
// True when two paths name the same file: the same real path (links resolved, letter case
// counted), or the same file under another hard link.
bool SameFile(const std::string& a, const std::string& b);

// ---- Scratch files ----

// True when new files can be made in the folder.
bool DirectoryWritable(const std::string& path);
// True when no one but the user can make, rename or remove files in the folder: it is the
// user's own folder, writable by no one else, and so is every folder above it (or the folder
// above is the system's, or sticky). A folder shared with others, sticky or not, is not private.
bool IsPrivateFolder(const std::string& path);
// A scratch name that no other running program uses: stem, id as eight upper-case hexadecimal
// digits, an underscore and six random letters and digits, so that the name cannot be guessed
// from the id. The name is held by its lock file Name + ".lock", made new (never through a link
// planted in advance) with permissions 0600 and locked until lockHandle is closed or the process
// ends. When no lock file can be made at all, a name is still answered and lockHandle is -1.
std::string ClaimScratchName(const std::string& stem, uint32_t id, int& lockHandle);
// Removes what programs that died left behind under stem: every scratch name whose lock file
// no running program holds, with its files (Name and Name.*).
void RemoveStaleScratchFiles(const std::string& stem);
// Writes a scratch file: any old one goes, and the file is made new (never through a link),
// readable and writable by the user alone. Raises EFCreateError or EWriteError.
void WriteScratchFile(const std::string& FileName, std::string_view Data);
// The user's private folder for files of a running program: $XDG_RUNTIME_DIR when it is
// private, or else a folder of the temp folder that only the user can enter, made when missing.
std::string UserRuntimeDir();
