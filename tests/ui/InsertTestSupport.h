#pragma once
// The fixture of the insert-code dialog's and copy-as-HTML tests: no dialog and an empty
// clipboard at the start, the dialog made on first use, and the main window started as the
// program would start it.

#include <QClipboard>
#include <QGuiApplication>
#include <memory>
#include <string>
#include <vector>

#include "DialogForm.h"
#include "UiTestSupport.h"
#include "WinApiUi.h"
#include "frmInsert.h"
#include "frmMain.h"

class TInsertTest : public TUiTest {
protected:
  void SetUp() override {
    TUiTest::SetUp();
    delete InsertForm;
    QGuiApplication::clipboard()->clear();
  }
  void TearDown() override {
    TDialogForm::SetShowModalHook(nullptr);
    delete InsertForm;
    Form.reset();
    TUiTest::TearDown();
  }

  static TInsertForm& Dialog() {
    if (!InsertForm) InsertForm = new TInsertForm(Application);
    return *InsertForm;
  }
  // The main window with FileName on its command line, or untitled.
  TMainForm& StartMain(const std::string& FileName = "") {
    Application->SetParams(FileName.empty() ? std::vector<std::string>{Path("ovrelpad")}
                                            : std::vector<std::string>{Path("ovrelpad"), FileName});
    Form = std::make_unique<TMainForm>(nullptr);
    return *Form;
  }
  // Copy as HTML of selection; answers the clipboard's text.
  std::string CopyAsHtml(const std::string& selection) {
    Form->smOvrel->SetText(selection);
    Form->smOvrel->SelectAll();
    Form->acEditCopyHtml->Execute();
    return ClipboardText();
  }

  std::unique_ptr<TMainForm> Form;
};
