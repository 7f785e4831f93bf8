// ovrel SCRIPT [ARGS...]: runs an Ovrel script in a window of its own through the console
// interpreter ovrel_con beside this program.

#include <QApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>

#include "SysUtils.h"
#include "frmRun.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: ovrel SCRIPT [ARGS...]\n"
               "Runs the Ovrel script SCRIPT with ovrel_con and shows its output in a window.\n",
               stderr);
    return 2;
  }
  // The script's arguments are taken before Qt sees the command line, so none of them can be
  // read as an option of Qt's own.
  QStringList Arguments;
  for (int I = 1; I < argc; ++I) Arguments << QFile::decodeName(argv[I]);
  int QtArgc = 1;
  QApplication App(QtArgc, argv);
  const std::string Console = ExtractFilePath(ProgramFileName()) + "ovrel_con";
  TRunForm Form(QFile::decodeName(QByteArray::fromStdString(Console)), Arguments);
  Form.show();
  Form.Start();
  return App.exec();
}
