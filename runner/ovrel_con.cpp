// ovrel_con [--document=PATH] SCRIPT [ARGS...]: runs an Ovrel script or server page in the
// console, as the document PATH when one is named (see ConsoleRun.h).
// ovrel_con --serve DIR ... / --fastcgi ADDR:PORT ...: serves a folder's pages (ServeCommand.h),
// which come from a library loaded only for them (ServeLauncher.h).

#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleRun.h"
#include "ServeLauncher.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (IsServeCommand(arguments)) return LaunchServeCommand(arguments);
  if (argc < 2) {
    std::fputs("usage: ovrel_con [--document=PATH] SCRIPT [ARGS...]\n"
               "       ovrel_con --serve DIR [--port N] [--host ADDR]\n"
               "       ovrel_con --fastcgi ADDR:PORT [DIR]\n"
               "Runs the Ovrel script SCRIPT; a file whose extension is not .ov runs as a server page.\n"
               "--document=PATH runs SCRIPT as the document PATH: its includes are looked for beside\n"
               "PATH, and PATH's extension chooses between script and server page.\n"
               "--serve serves the folder DIR over HTTP, --fastcgi to a web server in front.\n",
               stderr);
    return rcCannotRead;
  }
  TConsoleRun run(arguments);
  return run.Execute();
}
