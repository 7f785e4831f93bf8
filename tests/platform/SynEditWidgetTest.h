#pragma once
// A fixture with the editor component shown on a real widget, its search engine attached, and
// the few ways its tests reach QScintilla directly.

#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <memory>

#include "SynEdit.h"
#include "UiTestSupport.h"

class TSynEditWidgetTest : public TUiTest {
protected:
  using Sci = QsciScintillaBase;

  void SetUp() override {
    TUiTest::SetUp();
    Edit = std::make_unique<TSynEdit>(nullptr);
    Edit->SetSearchEngine(&Search);
    Edit->Handle()->resize(640, 400);
    Edit->Handle()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Edit->Handle()));
  }
  void TearDown() override {
    Edit.reset();
    TUiTest::TearDown();
  }

  long Send(unsigned message, unsigned long wParam = 0, long lParam = 0) const {
    return static_cast<Sci*>(Edit->Handle())->SendScintilla(message, wParam, lParam);
  }
  long LineStart(int Line) const { return Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line)); }
  void Type(const QString& Text) { QTest::keyClicks(Edit->Handle(), Text); }

  TSynEditSearch Search{nullptr};
  std::unique_ptr<TSynEdit> Edit;
};
