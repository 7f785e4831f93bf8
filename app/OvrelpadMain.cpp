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
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  bool testPlatform = platform && (std::string_view(platform) == "offscreen" || std::string_view(platform) == "minimal");
  return !testPlatform && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));
}

// The last-chance handler: the message on standard error, and in an error box when there is a
// display; the program then ends with exit code 1.
int LastChance(std::exception_ptr error, int& argc, char** argv) {
  std::string message = ExceptionMessage(error);
  std::fprintf(stderr, "%s\n", AnsiToQString(message).toLocal8Bit().constData());
  std::unique_ptr<QApplication> own;
  if (!QCoreApplication::instance() && DisplayNamed()) own = std::make_unique<QApplication>(argc, argv);
  if (HasDisplay()) {
    SetMessageBoxHook(nullptr);
    MessageBox(0, message, "Application Error", MB_OK | MB_ICONSTOP);
  }
  return 1;
}

void RegisterKernelMessages() {
  static bool registered = false;
  if (!registered) RegisterExceptionTranslator(TranslateKernelException);
  registered = true;
}

}  // namespace

int OvrelpadMain(int& argc, char** argv, const std::string& kernelLibrary,
                 const std::function<void(TMainForm&)>& beforeLoop) {
  RegisterKernelMessages();
  try {
    LoadKernel(kernelLibrary);
  } catch (...) {
    return LastChance(std::current_exception(), argc, argv);
  }
  int exitCode = 0;
  std::unique_ptr<TApplication> app;
  try {
    app = std::make_unique<TApplication>(argc, argv);
    app->Initialize();
    auto* mainForm = new TMainForm(app.get());
    if (!app->Terminated()) mainForm->Show();
    if (beforeLoop) beforeLoop(*mainForm);
    app->Run();
    ShutdownKernel();
  } catch (...) {
    exitCode = LastChance(std::current_exception(), argc, argv);
  }
  app.reset();
  return exitCode;
}
