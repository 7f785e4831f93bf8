// The main window with the real kernel library: its keyword list and a real syntax check.

#include <gtest/gtest.h>

#include <QTest>
#include <Qsci/qsciscintillabase.h>
#include <memory>
#include <cstdio>

#include "UiTestSupport.h"
#include "frmMain.h"
#include "ovru.h"
#include "synOvrel.h"

namespace {

// Fixture for tests that build the main window against the real kernel library; each test makes
// its own window in Form.
class KernelFormTest : public TUiTest {
protected:
  // The window is destroyed before the base fixture's TearDown runs.
  void TearDown() override {
    Form.reset();
    TUiTest::TearDown();
  }
  std::unique_ptr<TMainForm> Form;
};

TEST_F(KernelFormTest, KeywordsComeFromTheKernel) {
  Form = std::make_unique<TMainForm>(nullptr);
  // The highlighter's keyword list must equal exactly what the kernel reports, not a built-in
  // copy.
  EXPECT_EQ(KeywordList(), GetKernelKeywords());
  EXPECT_TRUE(IsInKeywordList("int"));
}

TEST_F(KernelFormTest, ASyntaxErrorIsMarkedWhereTheKernelFoundIt) {
  // The second line opens a parenthesis it never closes, so the kernel's check fails there.
  WriteFile(Path("bad.ov"), "int a = 1;\r\nint b = (2;\r\nint c = 3;\r\n");
  Application->SetParams({Path("ovrelpad"), Path("bad.ov")});
  Form = std::make_unique<TMainForm>(nullptr);
  Form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Window()));
  Form->acRunCheck->Execute();
  // The kernel's message is expected to carry its place as "page=..main.. row=R col=C"; both
  // numbers are read from it.
  size_t at = Form->LastError().find("page=..main.. ");
  ASSERT_NE(at, std::string::npos) << Form->LastError();
  int row = 0, col = 0;
  // sscanf must return 2, meaning both row and column were parsed.
  ASSERT_EQ(std::sscanf(Form->LastError().c_str() + at, "page=..main.. row=%d col=%d", &row, &col), 2);
  EXPECT_EQ(Form->ErrorLine(), row);
  EXPECT_EQ(Form->smOvrel->CaretY(), row);
  EXPECT_EQ(Form->smOvrel->CaretX(), col);
  auto* sci = static_cast<QsciScintillaBase*>(Form->smOvrel->Handle());
  EXPECT_TRUE((sci->SendScintilla(QsciScintillaBase::SCI_MARKERGET, static_cast<unsigned long>(row - 1)) >> 24) & 1);
  // Status bar panel 2 shows the message after one leading space.
  EXPECT_EQ(Form->StatusBar1->PanelText(2), " " + Form->LastError());
}

TEST_F(KernelFormTest, ACleanScriptChecksWithoutAMessage) {
  Form = std::make_unique<TMainForm>(nullptr);
  Form->smOvrel->SetText("int a = 1;\r\n");
  Form->acRunCheck->Execute();
  EXPECT_EQ(Form->LastError(), "");
  EXPECT_EQ(Form->StatusBar1->PanelText(2), "");
  EXPECT_TRUE(Boxes().empty());
}

// The list after "." offers the string's methods from the kernel's own list, and "(" shows the
// method's signature and description.
TEST_F(KernelFormTest, CompletionAndCallTipsComeFromTheKernelsBuiltins) {
  Form = std::make_unique<TMainForm>(nullptr);
  Form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Window()));
  ProcessEvents();
  auto* sci = static_cast<QsciScintillaBase*>(Form->smOvrel->Handle());
  ASSERT_FALSE(Form->Builtins().Empty());
  // The list after "." opens on its own; Return picks "upper".
  QTest::keyClicks(sci, "s = \"abc\".up");
  ASSERT_TRUE(Form->smOvrel->CompletionShowing());
  QTest::keyClick(sci, Qt::Key_Return);
  EXPECT_EQ(Form->smOvrel->Text(), "s = \"abc\".upper\r\n");
  QTest::keyClicks(sci, "(");
  ASSERT_TRUE(Form->smOvrel->CallTipShowing());
  QTest::keyClicks(sci, ");");
  EXPECT_FALSE(Form->smOvrel->CallTipShowing());
  // Three letters of a word bring the list by itself; in a comment they do not.
  QTest::keyClicks(sci, " whi");
  EXPECT_TRUE(Form->smOvrel->CompletionShowing());
  // Escape closes the list, so the check that follows sees only what the comment text brings up.
  QTest::keyClick(sci, Qt::Key_Escape);
  QTest::keyClicks(sci, " // whi");
  EXPECT_FALSE(Form->smOvrel->CompletionShowing());
}

}  // namespace
