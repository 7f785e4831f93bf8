#pragma once
// Shared pieces of the widget tests: a fixture that answers message boxes and file dialogs in
// place of a person, records the programs the editor starts, and gives every test a folder of
// its own that stands for the program's folder.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

struct TShownBox {
  std::string Text;
  std::string Caption;
  uint32_t Flags;
};

class TUiTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The folder of this test, standing for the program's folder ("<dir>/ovrelpad").
  const std::string& Dir() const { return FDir; }
  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }

  // Answers for the next message boxes, in order; a box beyond them is answered with IDOK.
  void AnswerBoxes(std::vector<int> answers) { FAnswers.assign(answers.begin(), answers.end()); }
  const std::vector<TShownBox>& Boxes() const { return FBoxes; }
  // The file the next file dialogs choose, in order; an empty name cancels.
  void ChooseFiles(std::vector<std::string> files) { FFiles.assign(files.begin(), files.end()); }
  int DialogsShown() const { return FDialogsShown; }
  const std::vector<std::vector<std::string>>& Started() const { return FStarted; }
  // Makes the next program starts fail, as when the program is not installed.
  void FailStarts() { FFailStarts = true; }
  // The working folder of each started program; empty: the editor's own.
  const std::vector<std::string>& StartedIn() const { return FStartedIn; }

private:
  std::string FDir;
  std::deque<int> FAnswers;
  std::vector<TShownBox> FBoxes;
  std::deque<std::string> FFiles;
  int FDialogsShown = 0;
  std::vector<std::vector<std::string>> FStarted;
  std::vector<std::string> FStartedIn;
  bool FFailStarts = false;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Lets the event loop run until nothing is left to do.
void ProcessEvents();
