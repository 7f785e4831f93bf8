// The modeless find and replace dialogs: their options, what their buttons report, and that
// they keep their state between uses.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <algorithm>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Dialogs.h"
#include "UiTestSupport.h"
#include "CodePage.h"

namespace {

class DialogsTest : public TUiTest {
protected:
  template <typename T>
  static T* Child(TFindDialog& Dialog, const char* Name) {
    return Dialog.Handle()->findChild<T*>(QString::fromLatin1(Name));
  }
};

TEST_F(DialogsTest, FindDialogReportsItsBoxesAndKeepsThem) {
  TFindDialog Dialog(nullptr);
  Dialog.SetOptions({frDown, frHideUpDown, frDisableUpDown});
  int Finds = 0;
  Dialog.SetOnFind([&](TComponent*) { ++Finds; });
  Dialog.Execute();
  EXPECT_TRUE(Dialog.Showing());
  EXPECT_FALSE(Dialog.Handle()->findChild<QGroupBox*>()->isVisible());
  EXPECT_FALSE(Child<QPushButton>(Dialog, "FindNext")->isEnabled());
  QTest::keyClicks(Child<QLineEdit>(Dialog, "FindText"), "abc");
  Child<QCheckBox>(Dialog, "WholeWord")->setChecked(true);
  QTest::mouseClick(Child<QPushButton>(Dialog, "FindNext"), Qt::LeftButton);
  EXPECT_EQ(Finds, 1);
  EXPECT_TRUE(Dialog.HasOption(frFindNext));
  EXPECT_TRUE(Dialog.HasOption(frWholeWord));
  EXPECT_FALSE(Dialog.HasOption(frMatchCase));
  Dialog.CloseDialog();
  EXPECT_FALSE(Dialog.Showing());
  Dialog.Execute();
  EXPECT_EQ(Dialog.FindText(), "abc");
  EXPECT_TRUE(Child<QCheckBox>(Dialog, "WholeWord")->isChecked());
}

TEST_F(DialogsTest, ReplaceDialogTellsReplaceFromReplaceAll) {
  TReplaceDialog Dialog(nullptr);
  Dialog.SetOptions({frDown, frMatchCase, frWholeWord});
  Dialog.Execute();
  EXPECT_TRUE(Child<QCheckBox>(Dialog, "MatchCase")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(Dialog, "WholeWord")->isChecked());
  EXPECT_FALSE(Dialog.Handle()->findChild<QGroupBox*>()->isVisible());
  std::vector<TFindOption> Requests;
  Dialog.SetOnReplace([&](TComponent*) { Requests.push_back(Dialog.HasOption(frReplaceAll) ? frReplaceAll : frReplace); });
  Dialog.SetFindText("中文"_gbk);
  Dialog.SetReplaceText("x");
  QTest::mouseClick(Child<QPushButton>(Dialog, "Replace"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(Dialog, "ReplaceAll"), Qt::LeftButton);
  EXPECT_EQ(Requests, (std::vector<TFindOption>{frReplace, frReplaceAll}));
  EXPECT_EQ(Dialog.FindText(), "中文"_gbk);
  EXPECT_EQ(Dialog.ReplaceText(), "x");
}

// Qt's own dialogs (the file dialogs, the question before replacing a file) speak Chinese like
// the rest of the interface: the application installs Qt's zh_CN translation.
TEST_F(DialogsTest, QtsOwnTextsAreChinese) {
  const std::pair<const char*, const char*> Texts[] = {
      {"QFileDialog", "Save As"}, {"QFileDialog", "%1 already exists.\nDo you want to replace it?"}, {"QPlatformTheme", "Cancel"}};
  for (const auto& [Context, Text] : Texts) {
    SCOPED_TRACE(Text);
    const QString Translated = QCoreApplication::translate(Context, Text);
    EXPECT_NE(Translated, QString::fromLatin1(Text));
    EXPECT_TRUE(std::any_of(Translated.begin(), Translated.end(), [](QChar C) { return C.unicode() >= 0x4E00; }))
        << Translated.toStdString();
  }
}

}  // namespace
