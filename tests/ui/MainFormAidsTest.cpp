// The main window's comforts: several files and new names on the command line, dropped files,
// recent files and settings kept between runs, go to line, line comments, repeated search,
// zoom and the right-click menu. The stand-in kernel library stands behind the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QIcon>
#include <QImage>
#include <QPalette>
#include <QMimeData>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QUrl>
#include <Qsci/qsciscintillabase.h>
#include <memory>

#include "DialogForm.h"
#include "EditorTheme.h"
#include "Settings.h"
#include "SysUtils.h"
#include "TestKernel.h"
#include "UiTestSupport.h"
#include "WinApiUi.h"
#include "frmGotoLine.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "synOvrel.h"
#include "CodePage.h"

namespace {

using Sci = QsciScintillaBase;

class MainFormAids : public TUiTest {
protected:
  void SetUp() override {
    TUiTest::SetUp();
    TestKernelReset();
  }
  void TearDown() override {
    TDialogForm::SetShowModalHook(nullptr);
    if (Form) AnswerBoxes({IDNO});
    Form.reset();
    TUiTest::TearDown();
  }

  TMainForm& Start(std::vector<std::string> Arguments = {}) {
    Form.reset();
    Arguments.insert(Arguments.begin(), Path("ovrelpad"));
    Application->SetParams(Arguments);
    Form = std::make_unique<TMainForm>(nullptr);
    Form->tmDisk->SetEnabled(false);
    return *Form;
  }
  // Keys reach the window's commands once it is shown and active.
  void ShowAndActivate() {
    Form->Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form->Window()));
    ProcessEvents();
  }
  // Closes the window as the user would, so that it keeps what it keeps between runs.
  void Close() {
    AnswerBoxes({IDNO});
    Form->Close();
    Form.reset();
  }
  QWidget* Editor() const { return Form->smOvrel->Handle(); }
  long Send(unsigned Message, unsigned long W = 0, long L = 0) const {
    return static_cast<Sci*>(Editor())->SendScintilla(Message, W, L);
  }
  // Files dropped on the editor as a file manager drops them.
  bool Drop(const QList<QUrl>& Urls) {
    QMimeData Data;
    Data.setUrls(Urls);
    QWidget* Target = static_cast<Sci*>(Editor())->viewport();
    QDragEnterEvent Enter(QPoint(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &Enter);
    QDropEvent Dropped(QPointF(10, 10), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Target, &Dropped);
    return Dropped.isAccepted();
  }
  std::vector<std::string> RecentMenu() {
    Form->MainMenu->FindItem("F2")->Click();
    std::vector<std::string> Captions;
    for (int I = 0; I < Form->miRecent->Count(); ++I) Captions.push_back(Form->miRecent->Items(I)->Caption());
    return Captions;
  }

  std::unique_ptr<TMainForm> Form;
};

TEST_F(MainFormAids, FurtherCommandLineFilesOpenInWindowsOfTheirOwn) {
  WriteFile(Path("a.ov"), "a;\r\n");
  Start({Path("a.ov"), "b.ov", Path("c d.ov")});
  EXPECT_EQ(Form->FileName(), Path("a.ov"));
  EXPECT_EQ(Form->smOvrel->Text(), "a;\r\n");
  EXPECT_EQ(Started(), (std::vector<std::vector<std::string>>{{Path("ovrelpad"), ExpandFileName("b.ov")},
                                                              {Path("ovrelpad"), Path("c d.ov")}}));
  // A place to go to is no file of its own.
  Start({Path("a.ov"), "--goto", "1:2"});
  EXPECT_EQ(Started().size(), 2u);
  EXPECT_EQ(Form->smOvrel->CaretX(), 2);
}

TEST_F(MainFormAids, ANewFileNameOpensAnEmptyDocumentSavedUnderIt) {
  Start({Path("new.ovp")});
  EXPECT_EQ(Form->FileName(), Path("new.ovp"));
  EXPECT_EQ(Form->Caption(), "Ovrel PAD - [" + Path("new.ovp") + "]");
  EXPECT_EQ(Form->smOvrel->Text(), "");
  EXPECT_FALSE(Form->Modified());
  EXPECT_TRUE(Form->Highlighter()->IsOvp());
  EXPECT_FALSE(FileExists(Path("new.ovp")));
  QTest::keyClicks(Editor(), "<p>");
  Form->acFileSave->Execute();
  EXPECT_EQ(DialogsShown(), 0);
  EXPECT_EQ(ReadFile(Path("new.ovp")), "<p>\r\n");
  // A new name in a folder that does not exist opens too; the save then says why it fails.
  Start({Path("no-folder/x.ov")});
  EXPECT_EQ(Form->FileName(), Path("no-folder/x.ov"));
}

TEST_F(MainFormAids, DroppedFilesOpenAsTheOpenCommandOpensThem) {
  WriteFile(Path("a.ov"), "a;\r\n");
  WriteFile(Path("b.ov"), "b;\r\n");
  Start();
  EXPECT_TRUE(Drop({QUrl::fromLocalFile(QString::fromStdString(Path("a.ov"))), QUrl::fromLocalFile(QString::fromStdString(Path("b.ov")))}));
  // The first goes into the untitled window, the second into a new one.
  EXPECT_EQ(Form->FileName(), Path("a.ov"));
  EXPECT_EQ(Form->smOvrel->Text(), "a;\r\n");
  EXPECT_EQ(Started(), (std::vector<std::vector<std::string>>{{Path("ovrelpad"), Path("b.ov")}}));
  // Text and links are no files: nothing opens and the text stays.
  Drop({QUrl("https://example.org/x.ov")});
  EXPECT_EQ(Started().size(), 1u);
  EXPECT_EQ(Form->smOvrel->Text(), "a;\r\n");
  // A modified untitled window asks first, as Open does.
  Start();
  QTest::keyClicks(Editor(), "x");
  AnswerBoxes({IDCANCEL});
  Drop({QUrl::fromLocalFile(QString::fromStdString(Path("b.ov")))});
  EXPECT_EQ(Boxes().back().Text, "文件已经修改，是否保存？"_gbk);
  EXPECT_EQ(Form->smOvrel->Text(), "x\r\n");
}

TEST_F(MainFormAids, RecentFilesAreTheLastTenOpenedOrSaved) {
  for (int I = 0; I < 12; ++I) {
    std::string File = Path("f" + std::to_string(I) + ".ov");
    WriteFile(File, "");
    Start({File});
    Close();
  }
  Start();
  std::vector<std::string> Menu = RecentMenu();
  ASSERT_EQ(Menu.size(), 10u);
  EXPECT_EQ(Menu[0], "&1  " + Path("f11.ov"));
  EXPECT_EQ(Menu[9], "1&0  " + Path("f2.ov"));
  // Opening one again brings it to the top; one gone since leaves the list with a word.
  std::remove(Path("f10.ov").c_str());
  Form->miRecent->Items(1)->Click();
  EXPECT_EQ(Form->FileName(), "");
  EXPECT_EQ(Boxes().back().Text, "文件“"_gbk + Path("f10.ov") + "”已经不存在，已从最近的文件中去掉。"_gbk);
  Form->miRecent->Items(4)->Click();
  EXPECT_EQ(Form->FileName(), Path("f7.ov"));
  Menu = RecentMenu();
  ASSERT_EQ(Menu.size(), 9u);
  EXPECT_EQ(Menu[0], "&1  " + Path("f7.ov"));
  EXPECT_EQ(Menu[1], "&2  " + Path("f11.ov"));
}

TEST_F(MainFormAids, SettingsZoomAndWrapAreKeptForTheNextWindow) {
  Start();
  EXPECT_EQ(Form->Options(), TEditorOptions());
  TEditorOptions Options;
  Options.TabWidth = 2;
  Options.TabsToSpaces = false;
  Options.CodeFolding = false;
  TDialogForm::SetShowModalHook([&](TDialogForm& Shown) {
    auto& Dialog = static_cast<TOptionsForm&>(Shown);
    Dialog.seTabWidth->SetValue(2);
    Dialog.cbTabsToSpaces->SetChecked(false);
    Dialog.cbCodeFolding->SetChecked(false);
    Dialog.btnOK->Click();
  });
  Form->acViewOptions->Execute();
  EXPECT_EQ(Form->Options(), Options);
  EXPECT_EQ(Form->smOvrel->TabWidth(), 2);
  EXPECT_FALSE(Form->smOvrel->TabsToSpaces());
  ShowAndActivate();
  QTest::keyClick(Editor(), Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(Editor(), Qt::Key_Equal, Qt::ControlModifier);
  Form->acViewWordWrap->Execute();
  Close();

  Start();
  EXPECT_EQ(Form->Options(), Options);
  EXPECT_EQ(Form->smOvrel->TabWidth(), 2);
  EXPECT_FALSE(Form->smOvrel->CodeFolding());
  EXPECT_EQ(Form->smOvrel->Zoom(), 2);
  EXPECT_TRUE(Form->smOvrel->WordWrap());
  EXPECT_TRUE(Form->acViewWordWrap->Checked());
  ShowAndActivate();
  QTest::keyClick(Editor(), Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(Form->smOvrel->Zoom(), 0);
  QTest::keyClick(Editor(), Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(Form->smOvrel->Zoom(), -1);
  // A cancelled dialog changes nothing.
  TDialogForm::SetShowModalHook([&](TDialogForm& Shown) {
    static_cast<TOptionsForm&>(Shown).seTabWidth->SetValue(8);
    static_cast<TOptionsForm&>(Shown).btnCancel->Click();
  });
  Form->acViewOptions->Execute();
  EXPECT_EQ(Form->Options(), Options);
}

TEST_F(MainFormAids, GoToLineAsksForALineOfTheDocument) {
  Start();
  Form->smOvrel->SetText("a\r\nb\r\nc\r\nd\r\n");
  ShowAndActivate();
  Form->smOvrel->SetCaretXY(1, 2);
  int Offered = 0;
  TDialogForm::SetShowModalHook([&](TDialogForm& Shown) {
    auto& Dialog = static_cast<TGotoLineForm&>(Shown);
    EXPECT_EQ(Dialog.Label1->Caption(), "行号（1 - 4）："_gbk);
    Offered = Dialog.Line();
    Dialog.seLine->SetValue(99);  // beyond the end: the spin box keeps to the last line
    Dialog.btnOK->Click();
  });
  QTest::keyClick(Editor(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(Offered, 2);
  EXPECT_EQ(Form->smOvrel->CaretY(), 4);
  TDialogForm::SetShowModalHook([&](TDialogForm& Shown) {
    static_cast<TGotoLineForm&>(Shown).seLine->SetValue(1);
    static_cast<TGotoLineForm&>(Shown).btnCancel->Click();
  });
  Form->acEditGotoLine->Execute();
  EXPECT_EQ(Form->smOvrel->CaretY(), 4);
}

TEST_F(MainFormAids, KeysForCommentsBracketsAndCompletionLeaveTheDesignedKeysAlone) {
  Start();
  Form->smOvrel->SetText("f(x);\r\ng();\r\n");
  ShowAndActivate();
  Form->smOvrel->SetCaretXY(2, 1);
  QTest::keyClick(Editor(), Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_EQ(Form->smOvrel->Text(), "// f(x);\r\ng();\r\n");
  QTest::keyClick(Editor(), Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_EQ(Form->smOvrel->Text(), "f(x);\r\ng();\r\n");
  Form->smOvrel->SetCaretXY(2, 1);
  QTest::keyClick(Editor(), Qt::Key_BracketRight, Qt::ControlModifier);
  EXPECT_EQ(Form->smOvrel->CaretX(), 4);
  struct Row {
    TAction* TMainForm::*Action;
    TShortCut Key;
  };
  const Row Rows[] = {
      {&TMainForm::acEditGotoLine, ShortCut(Qt::Key_G, Qt::ControlModifier)},
      {&TMainForm::acEditToggleComment, ShortCut(Qt::Key_Slash, Qt::ControlModifier)},
      {&TMainForm::acEditMatchBracket, ShortCut(Qt::Key_BracketRight, Qt::ControlModifier)},
      {&TMainForm::acEditFindNext, ShortCut(Qt::Key_F3)},
      {&TMainForm::acEditFindPrevious, ShortCut(Qt::Key_F3, Qt::ShiftModifier)},
      {&TMainForm::acEditComplete, ShortCut(Qt::Key_Space, Qt::ControlModifier)},
      {&TMainForm::acViewZoomIn, ShortCut(Qt::Key_Equal, Qt::ControlModifier)},
      {&TMainForm::acViewZoomOut, ShortCut(Qt::Key_Minus, Qt::ControlModifier)},
      {&TMainForm::acViewZoomReset, ShortCut(Qt::Key_0, Qt::ControlModifier)},
      {&TMainForm::acFileExit, ShortCut(Qt::Key_X, Qt::ControlModifier)},
      {&TMainForm::acFileNew, ShortCut(Qt::Key_W, Qt::ControlModifier)},
      {&TMainForm::acEditReplace, ShortCut(Qt::Key_R, Qt::ControlModifier)},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE((Form.get()->*R.Action)->Name());
    EXPECT_EQ((Form.get()->*R.Action)->ShortCut(), R.Key);
  }
}

TEST_F(MainFormAids, F3RepeatsTheLastSearchBothWays) {
  Start();
  Form->smOvrel->SetText("ab x ab x ab\r\n");
  ShowAndActivate();
  // Before any search F3 opens the find dialog.
  QTest::keyClick(Editor(), Qt::Key_F3);
  EXPECT_TRUE(Form->dlgFind->Showing());
  Form->dlgFind->SetFindText("ab");
  Form->dlgFind->Handle()->findChild<QPushButton*>(QStringLiteral("FindNext"))->click();
  EXPECT_EQ(Form->smOvrel->CaretX(), 3);
  QTest::keyClick(Editor(), Qt::Key_F3);
  EXPECT_EQ(Form->smOvrel->CaretX(), 8);
  QTest::keyClick(Editor(), Qt::Key_F3);
  EXPECT_EQ(Form->smOvrel->CaretX(), 13);
  // The designed search does not wrap around.
  QTest::keyClick(Editor(), Qt::Key_F3);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].Text, "没有找到匹配的内容"_gbk);
  QTest::keyClick(Editor(), Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(Form->smOvrel->SelText(), "ab");
  EXPECT_EQ(Form->smOvrel->CaretX(), 6);
  // With the dialog's wrap-around box ticked it goes on from the start.
  Form->dlgFind->Handle()->findChild<QCheckBox*>(QStringLiteral("WrapAround"))->setChecked(true);
  Form->dlgFind->Handle()->findChild<QPushButton*>(QStringLiteral("FindNext"))->click();
  EXPECT_EQ(Form->smOvrel->CaretX(), 8);
  QTest::keyClick(Editor(), Qt::Key_F3);
  EXPECT_EQ(Form->smOvrel->CaretX(), 13);
  QTest::keyClick(Editor(), Qt::Key_F3);
  EXPECT_EQ(Form->smOvrel->CaretX(), 3);
  EXPECT_EQ(Boxes().size(), 1u);
}

TEST_F(MainFormAids, TheRightClickMenuHoldsTheEditMenusCommands) {
  Start();
  TMenuItem* Edit = Form->MainMenu->FindItem("E1");
  ASSERT_EQ(Form->pmEditor->Count(), Edit->Count());
  for (int I = 0; I < Edit->Count(); ++I) {
    SCOPED_TRACE(Edit->Items(I)->Name());
    EXPECT_EQ(Form->pmEditor->Items(I)->Action(), Edit->Items(I)->Action());
    EXPECT_EQ(Form->pmEditor->Items(I)->IsLine(), Edit->Items(I)->IsLine());
  }
}

// The menus' pictures are drawn again for a display of twice the density, not blown up.
TEST_F(MainFormAids, IconsAreDrawnForTwiceTheDensity) {
  Start();
  for (int Index : {0, 7, 8, 18, 19}) {
    SCOPED_TRACE(Index);
    QIcon Icon = Form->ImageList1->Icon(Index);
    QImage Double = Icon.pixmap(QSize(16, 16), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage Single = Icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(Double.size(), QSize(32, 32));
    EXPECT_EQ(Single.size(), QSize(16, 16));
    EXPECT_NE(Double, Single.scaled(32, 32));
  }
}

// With a dark desktop palette the text and margins are dark and every colour of the highlighter
// reads well on them; the highlighter keeps its designed colours (Copy as HTML uses them).
TEST_F(MainFormAids, ADarkDesktopGetsADarkEditor) {
  const QPalette Light = QApplication::palette();
  QPalette Dark(QColor(40, 40, 40));
  Dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  QApplication::setPalette(Dark);
  Start();
  QApplication::setPalette(Light);
  ASSERT_TRUE(Form->Theme().Dark);
  const TColor Background = static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT));
  EXPECT_EQ(Background, DarkTheme().Background);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER)), DarkTheme().Gutter);
  EXPECT_GE(ContrastRatio(static_cast<TColor>(Send(Sci::SCI_STYLEGETFORE, Sci::STYLE_DEFAULT)), Background), 7.0);
  Form->smOvrel->SetText("int x = 1; // c\r\ns = \"a\" + 'b';\r\n");
  // Every style the text uses reads well.
  Send(Sci::SCI_COLOURISE, 0, -1);
  for (long Pos = 0; Pos < Send(Sci::SCI_GETLENGTH); ++Pos) {
    long Style = Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(Pos));
    SCOPED_TRACE(Pos);
    EXPECT_GE(ContrastRatio(static_cast<TColor>(Send(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(Style))), Background), MinContrast);
  }
  EXPECT_EQ(Form->Highlighter()->CommentAttri()->Foreground(), RgbColor(128, 128, 0));
}

}  // namespace

namespace {

// The theme follows the desktop while the window is open: dark when the palette turns dark, the
// designed light colours back when it turns light again.
TEST_F(MainFormAids, ThePaletteChangedWhileOpenIsFollowed) {
  const QPalette Light = QApplication::palette();
  Start();
  ASSERT_FALSE(Form->Theme().Dark);
  const long LightForeground = Send(Sci::SCI_STYLEGETFORE, Sci::STYLE_DEFAULT);
  QPalette Dark(QColor(40, 40, 40));
  Dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  QApplication::setPalette(Dark);
  ProcessEvents();
  EXPECT_TRUE(Form->Theme().Dark);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT)), DarkTheme().Background);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_GETCARETLINEBACK)), DarkTheme().ActiveLine);
  QApplication::setPalette(Light);
  ProcessEvents();
  EXPECT_FALSE(Form->Theme().Dark);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT)), LightTheme().Background);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER)), LightTheme().Gutter);
  EXPECT_EQ(Send(Sci::SCI_STYLEGETFORE, Sci::STYLE_DEFAULT), LightForeground);
  Form->smOvrel->SetText("// c\r\n");
  Send(Sci::SCI_COLOURISE, 0, -1);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(Send(Sci::SCI_GETSTYLEAT, 0)))),
            Form->Highlighter()->CommentAttri()->Foreground());
}

}  // namespace
