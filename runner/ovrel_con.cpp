// ovrel_con SCRIPT [ARGS...]: runs an Ovrel script or server page in the console.

#include <cstdio>
#include <string>
#include <vector>

#include "ConsoleRun.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ovrel_con SCRIPT [ARGS...]\n"
               "Runs the Ovrel script SCRIPT; a file whose extension is not .ov runs as a server page.\n",
               stderr);
    return rcCannotRead;
  }
  TConsoleRun Run(std::vector<std::string>(argv + 1, argv + argc));
  return Run.Execute();
}
