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
  // Looks a widget up by object name under the dialog's Qt window; findChild gives nullptr when no
  // child has that name, so the name must match the dialog's widget names.
  template <typename T>
  static T* Child(TFindDialog& dialog, const char* Name) {
    return dialog.Handle()->findChild<T*>(QString::fromLatin1(Name));
  }
};

// frHideUpDown hides the direction group box. FindNext is disabled while the find text is empty,
// and the click that follows the typing shows that typing enabled it.
TEST_F(DialogsTest, FindDialogReportsItsBoxesAndKeepsThem) {
  TFindDialog dialog(nullptr);
  dialog.SetOptions({frDown, frHideUpDown, frDisableUpDown});
  int finds = 0;
  dialog.SetOnFind([&](TComponent*) { ++finds; });
  dialog.Execute();
  EXPECT_TRUE(dialog.Showing());
  EXPECT_FALSE(dialog.Handle()->findChild<QGroupBox*>()->isVisible());
  EXPECT_FALSE(Child<QPushButton>(dialog, "FindNext")->isEnabled());
  QTest::keyClicks(Child<QLineEdit>(dialog, "FindText"), "abc");
  Child<QCheckBox>(dialog, "WholeWord")->setChecked(true);
  // After the click the options hold frFindNext and the state of each box, so a handler can read
  // them with HasOption.
  QTest::mouseClick(Child<QPushButton>(dialog, "FindNext"), Qt::LeftButton);
  EXPECT_EQ(finds, 1);
  EXPECT_TRUE(dialog.HasOption(frFindNext));
  EXPECT_TRUE(dialog.HasOption(frWholeWord));
  EXPECT_FALSE(dialog.HasOption(frMatchCase));
  // The text and boxes live in the dialog object, so executing it again after closing shows them
  // as they were left.
  dialog.CloseDialog();
  EXPECT_FALSE(dialog.Showing());
  dialog.Execute();
  EXPECT_EQ(dialog.FindText(), "abc");
  EXPECT_TRUE(Child<QCheckBox>(dialog, "WholeWord")->isChecked());
}

TEST_F(DialogsTest, ReplaceDialogTellsReplaceFromReplaceAll) {
  TReplaceDialog dialog(nullptr);
  dialog.SetOptions({frDown, frMatchCase, frWholeWord});
  dialog.Execute();
  EXPECT_TRUE(Child<QCheckBox>(dialog, "MatchCase")->isChecked());
  EXPECT_TRUE(Child<QCheckBox>(dialog, "WholeWord")->isChecked());
  EXPECT_FALSE(dialog.Handle()->findChild<QGroupBox*>()->isVisible());
  std::vector<TFindOption> requests;
  // Replace and ReplaceAll share one handler, which tells them apart by frReplaceAll; the option
  // must be set to match the button before the handler runs.
  dialog.SetOnReplace([&](TComponent*) { requests.push_back(dialog.HasOption(frReplaceAll) ? frReplaceAll : frReplace); });
  // GBK text given to SetFindText comes back byte for byte from FindText.
  dialog.SetFindText("中文"_gbk);
  dialog.SetReplaceText("x");
  QTest::mouseClick(Child<QPushButton>(dialog, "Replace"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(dialog, "ReplaceAll"), Qt::LeftButton);
  EXPECT_EQ(requests, (std::vector<TFindOption>{frReplace, frReplaceAll}));
  EXPECT_EQ(dialog.FindText(), "中文"_gbk);
  EXPECT_EQ(dialog.ReplaceText(), "x");
}

// Qt's own dialogs (the file dialogs, the question before replacing a file) speak Chinese like
// the rest of the interface: the application installs Qt's zh_CN translation.
TEST_F(DialogsTest, QtsOwnTextsAreChinese) {
  // Each source text must come back changed and hold a character at or above U+4E00, the start of
  // the CJK unified ideographs.
  const std::pair<const char*, const char*> texts[] = {
      {"QFileDialog", "Save As"}, {"QFileDialog", "%1 already exists.\nDo you want to replace it?"}, {"QPlatformTheme", "Cancel"}};
  for (const auto& [context, text] : texts) {
    SCOPED_TRACE(text);
    const QString translated = QCoreApplication::translate(context, text);
    EXPECT_NE(translated, QString::fromLatin1(text));
    EXPECT_TRUE(std::any_of(translated.begin(), translated.end(), [](QChar c) { return c.unicode() >= 0x4E00; }))
        << translated.toStdString();
  }
}

}  // namespace
