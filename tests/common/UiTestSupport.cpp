/*
 * Prepares and clears the widget-test fixture: each test gets a new temporary folder standing for
 * the program's folder, with the settings file inside it, and hooks that answer message boxes,
 * file dialogs and program starts from the fixture's queues while recording what was asked.
 * TearDown removes every hook before deleting the folder.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Dialogs.h"
#include "Forms.h"
#include "Settings.h"
#include "WinApi.h"
#include "WinApiUi.h"

void TUiTest::SetUp() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/ovrelpad-ui-XXXXXX";
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  FDir = pattern;
  Application->SetExeName(Path("ovrelpad"));
  Application->SetParams({Path("ovrelpad")});
  // The user's own settings are never read or written by a test.
  TSettings::SetFileName(Path("settings.ini"));
  SetMessageBoxHook([this](const std::string& Text, const std::string& caption, uint32_t flags) {
    FBoxes.push_back({Text, caption, flags});
    // Once the queued answers run out, every further box gets 1.
    int answer = FAnswers.empty() ? 1 : FAnswers.front();
    if (!FAnswers.empty()) FAnswers.pop_front();
    return answer;
  });
  TOpenDialog::SetExecuteHook([this](TOpenDialog& dialog) {
    ++FDialogsShown;
    std::string file = FFiles.empty() ? std::string() : FFiles.front();
    if (!FFiles.empty()) FFiles.pop_front();
    // An empty name from an exhausted queue makes the dialog report false, as a cancel would.
    dialog.SetFileName(file);
    return !file.empty();
  });
  SetStartProcessHook([this](const std::vector<std::string>& arguments, const std::string& workingDir) {
    FStarted.push_back(arguments);
    FStartedIn.push_back(workingDir);
    return !FFailStarts;
  });
}

void TUiTest::TearDown() {
  SetMessageBoxHook(nullptr);
  TOpenDialog::SetExecuteHook(nullptr);
  SetStartProcessHook(nullptr);
  TSettings::SetFileName("");
  Application->SetHint("");
  std::error_code ec;
  // The error_code overload keeps a folder that cannot be removed from throwing out of TearDown.
  std::filesystem::remove_all(FDir, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ProcessEvents() {
  // Several passes let events posted by handlers during one pass run in a later one.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
