#pragma once
// ovrel_con's server commands:
//
//   ovrel_con --serve DIR [--port N] [--host ADDR] [OPTIONS]    development web server (HTTP/1.1)
//   ovrel_con --fastcgi ADDR:PORT [DIR] [OPTIONS]               FastCGI responder behind a web server
//
// OPTIONS: --workers N (requests served at once), --time-limit SECONDS (a page running longer is
// stopped with 503; 0: none), --body-limit BYTES (a longer request body gets 413), and, for the
// editor's preview, --preview PAGE TEXTFILE (the page PAGE runs the text of TEXTFILE).
// Both print where they listen and serve until SIGINT or SIGTERM.
//
// This code makes up libovrel_serve.so, which ovrel_con loads only for these commands
// (ServeLauncher.h); its entry is OvrelServeCommand.

#include <string>
#include <vector>

// Answers the process's exit code: 0 after a stop by signal, 1 when the server could not start,
// 2 for a malformed command line.
int RunServeCommand(const std::vector<std::string>& arguments);

// The library's entry for ovrel_con: Arguments[0..Count) is the command line after the program's name.
extern "C" int OvrelServeCommand(int Count, const char* const* arguments);
