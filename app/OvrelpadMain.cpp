// The editor's main routine: the kernel is loaded before anything else, the main window runs
// the message loop, the kernel hears of the shutdown, and only then are the main window and its
// engine destroyed, so the engine's release reaches the kernel after the shutdown command.

#include "OvrelpadMain.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "Forms.h"
#include "WinApiUi.h"
#include "frmMain.h"
#include "ovru.h"

namespace {

bool DisplayNamed() {
  const char* Platform = std::getenv("QT_QPA_PLATFORM");
  bool TestPlatform = Platform && (std::string_view(Platform) == "offscreen" || std::string_view(Platform) == "minimal");
  return !TestPlatform && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));
}

// The last-chance handler: the message on standard error, and in an error box when there is a
// display; the program then ends with exit code 1.
int LastChance(std::exception_ptr Error, int& Argc, char** Argv) {
  std::string Message = ExceptionMessage(Error);
  std::fprintf(stderr, "%s\n", AnsiToQString(Message).toLocal8Bit().constData());
  std::unique_ptr<QApplication> Own;
  if (!QCoreApplication::instance() && DisplayNamed()) Own = std::make_unique<QApplication>(Argc, Argv);
  if (HasDisplay()) {
    SetMessageBoxHook(nullptr);
    MessageBox(0, Message, "Application Error", MB_OK | MB_ICONSTOP);
  }
  return 1;
}

void RegisterKernelMessages() {
  static bool Registered = false;
  if (!Registered) RegisterExceptionTranslator(TranslateKernelException);
  Registered = true;
}

}  // namespace

int OvrelpadMain(int& Argc, char** Argv, const std::string& KernelLibrary,
                 const std::function<void(TMainForm&)>& BeforeLoop) {
  RegisterKernelMessages();
  try {
    LoadKernel(KernelLibrary);
  } catch (...) {
    return LastChance(std::current_exception(), Argc, Argv);
  }
  int ExitCode = 0;
  std::unique_ptr<TApplication> App;
  try {
    App = std::make_unique<TApplication>(Argc, Argv);
    App->Initialize();
    auto* MainForm = new TMainForm(App.get());
    if (!App->Terminated()) MainForm->Show();
    if (BeforeLoop) BeforeLoop(*MainForm);
    App->Run();
    ShutdownKernel();
  } catch (...) {
    ExitCode = LastChance(std::current_exception(), Argc, Argv);
  }
  App.reset();
  return ExitCode;
}
