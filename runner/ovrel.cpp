// ovrel [--document=PATH] SCRIPT [ARGS...]: runs an Ovrel script in a window of its own through
// the console interpreter ovrel_con beside this program, which gets the same arguments.

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "Forms.h"
#include "ProgramIcon.h"
#include "SysUtils.h"
#include "frmRun.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ovrel [--document=PATH] SCRIPT [ARGS...]\n"
               "Runs the Ovrel script SCRIPT with ovrel_con and shows its output in a window.\n",
               stderr);
    return 2;
  }
  // The arguments are taken as bytes before Qt sees the command line, so that none of them can
  // be read as an option of Qt's own and a file name in any encoding stays as it is.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // Input typed for a script that has ended must not end the window.
  std::signal(SIGPIPE, SIG_IGN);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  InstallQtChineseTexts();
  QApplication::setWindowIcon(ProgramIcon());
  const std::string folder = ExtractFilePath(ProgramFileName());
  TRunForm form(folder + "ovrel_con", arguments);
  form.SetEditorProgram(folder + "ovrelpad");
  form.show();
  form.Start();
  return app.exec();
}
