// Message boxes with their captions, buttons and results, and the nesting busy cursor.

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

#include "UiTestSupport.h"
#include "WinApiUi.h"
#include "ZoMsgBox.h"
#include "CodePage.h"

namespace {

// The tests use AnswerBoxes to set the answers the next boxes give, one per box in order, and
// Boxes to read back each box that was shown.
class ZoMsgBoxTest : public TUiTest {};

TEST_F(ZoMsgBoxTest, ConfirmAsksYesOrNoAndIsTrueOnlyForYes) {
  struct Row {
    int Answer;
    bool Result;
  };
  // The answer 0 is no button at all, and like IDNO it must make ConfirmMsg false; the three rows
  // give three recorded boxes.
  for (const Row r : {Row{IDYES, true}, Row{IDNO, false}, Row{0, false}}) {
    SCOPED_TRACE(r.Answer);
    AnswerBoxes({r.Answer});
    EXPECT_EQ(ConfirmMsg("文件已经修改，是否保存？"_gbk), r.Result);
  }
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].Caption, "请确认"_gbk);
  EXPECT_EQ(Boxes()[0].Text, "文件已经修改，是否保存？"_gbk);
  EXPECT_EQ(Boxes()[0].Flags, 36u);
}

TEST_F(ZoMsgBoxTest, ErrorShowsTheStopIconWithOk) {
  // ErrorMsg is true only when the box answers IDOK, so the second box, answered with 0, gives
  // false.
  AnswerBoxes({IDOK, 0});
  EXPECT_TRUE(ErrorMsg("没有找到匹配的内容"_gbk));
  EXPECT_FALSE(ErrorMsg("x"));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].Caption, "对不起"_gbk);
  EXPECT_EQ(Boxes()[0].Flags, 16u);
}

TEST_F(ZoMsgBoxTest, ShowMsgBoxPassesFlagsAndAnswersTheButton) {
  AnswerBoxes({IDCANCEL});
  EXPECT_EQ(ShowMsgBox("t", "c", MB_YESNOCANCEL | MB_ICONWARNING), IDCANCEL);
  EXPECT_EQ(Boxes().at(0).Flags, MB_YESNOCANCEL | MB_ICONWARNING);
}

// Without a display no box can wait for a person: it goes to standard error (in the terminal's
// UTF-8) and answers its first button.
TEST_F(ZoMsgBoxTest, WithoutADisplayABoxAnswersItsFirstButton) {
  // With no hook set, the box takes the no-display path that writes to standard error.
  SetMessageBoxHook(nullptr);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(ConfirmMsg("保存？"_gbk));
  // The GBK caption and text come out as UTF-8, joined by a colon, and yes is the first button, so
  // ConfirmMsg is true.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), reinterpret_cast<const char*>(u8"请确认: 保存？\n"));
}

bool Waiting() {
  return QGuiApplication::overrideCursor() && QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

// Each BeginBusyCursor adds a level, and the wait cursor stays until the count is back to zero; an
// unmatched EndBusyCursor leaves the count at zero and sets no override cursor.
TEST_F(ZoMsgBoxTest, BusyCursorNests) {
  ASSERT_EQ(BusyCount(), 0);
  BeginBusyCursor();
  BeginBusyCursor();
  EXPECT_EQ(BusyCount(), 2);
  EXPECT_TRUE(Waiting());
  EndBusyCursor();
  EXPECT_EQ(BusyCount(), 1);
  EXPECT_TRUE(Waiting());
  EndBusyCursor();
  EXPECT_EQ(BusyCount(), 0);
  EXPECT_FALSE(Waiting());
  EndBusyCursor();
  EXPECT_EQ(BusyCount(), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
