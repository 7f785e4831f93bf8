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
  std::string Template = std::filesystem::temp_directory_path().string() + "/ovrelpad-ui-XXXXXX";
  ASSERT_NE(mkdtemp(Template.data()), nullptr);
  FDir = Template;
  Application->SetExeName(Path("ovrelpad"));
  Application->SetParams({Path("ovrelpad")});
  // The user's own settings are never read or written by a test.
  TSettings::SetFileName(Path("settings.ini"));
  SetMessageBoxHook([this](const std::string& Text, const std::string& Caption, uint32_t Flags) {
    FBoxes.push_back({Text, Caption, Flags});
    int Answer = FAnswers.empty() ? 1 : FAnswers.front();
    if (!FAnswers.empty()) FAnswers.pop_front();
    return Answer;
  });
  TOpenDialog::SetExecuteHook([this](TOpenDialog& Dialog) {
    ++FDialogsShown;
    std::string File = FFiles.empty() ? std::string() : FFiles.front();
    if (!FFiles.empty()) FFiles.pop_front();
    Dialog.SetFileName(File);
    return !File.empty();
  });
  SetStartProcessHook([this](const std::vector<std::string>& Arguments, const std::string& WorkingDir) {
    FStarted.push_back(Arguments);
    FStartedIn.push_back(WorkingDir);
    return !FFailStarts;
  });
}

void TUiTest::TearDown() {
  SetMessageBoxHook(nullptr);
  TOpenDialog::SetExecuteHook(nullptr);
  SetStartProcessHook(nullptr);
  TSettings::SetFileName("");
  Application->SetHint("");
  std::error_code Ec;
  std::filesystem::remove_all(FDir, Ec);
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary);
  Out << Bytes;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::stringstream S;
  S << In.rdbuf();
  return S.str();
}

void ProcessEvents() {
  for (int I = 0; I < 5; ++I) QCoreApplication::processEvents(QEventLoop::AllEvents);
}
