#pragma once
// ovrel_con's server commands (--serve, --fastcgi; see ServeCommand.h) live in a library of
// their own, libovrel_serve.so beside the program, so that a plain script run loads neither the
// HTTP and TLS libraries nor libfcgi. The launcher loads that library only for those commands,
// and only from the program's own folder.

#include <string>
#include <vector>

inline constexpr const char* ServeLibraryName = "libovrel_serve.so";
// The library's entry, a C function: int OvrelServeCommand(int Count, const char* const* arguments),
// Arguments being the command line after the program's name.
inline constexpr const char* ServeEntryName = "OvrelServeCommand";

bool IsServeCommand(const std::vector<std::string>& arguments);
// Runs a server command through the library and answers the process's exit code; 1 with a
// message on standard error when the library cannot be loaded.
int LaunchServeCommand(const std::vector<std::string>& arguments);
