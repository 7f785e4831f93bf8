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

  TMainForm& Start(std::vector<std::string> arguments = {}) {
    Form.reset();
    arguments.insert(arguments.begin(), Path("ovrelpad"));
    Application->SetParams(arguments);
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
  long Send(unsigned message, unsigned long wParam = 0, long lParam = 0) const {
    return static_cast<Sci*>(Editor())->SendScintilla(message, wParam, lParam);
  }
  // Files dropped on the editor as a file manager drops them.
  bool Drop(const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QWidget* target = static_cast<Sci*>(Editor())->viewport();
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
  }
  std::vector<std::string> RecentMenu() {
    Form->MainMenu->FindItem("F2")->Click();
    std::vector<std::string> captions;
    for (int i = 0; i < Form->miRecent->Count(); ++i) captions.push_back(Form->miRecent->Items(i)->Caption());
    return captions;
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
  for (int i = 0; i < 12; ++i) {
    std::string file = Path("f" + std::to_string(i) + ".ov");
    WriteFile(file, "");
    Start({file});
    Close();
  }
  Start();
  std::vector<std::string> menu = RecentMenu();
  ASSERT_EQ(menu.size(), 10u);
  EXPECT_EQ(menu[0], "&1  " + Path("f11.ov"));
  EXPECT_EQ(menu[9], "1&0  " + Path("f2.ov"));
  // Opening one again brings it to the top; one gone since leaves the list with a word.
  std::remove(Path("f10.ov").c_str());
  Form->miRecent->Items(1)->Click();
  EXPECT_EQ(Form->FileName(), "");
  EXPECT_EQ(Boxes().back().Text, "文件“"_gbk + Path("f10.ov") + "”已经不存在，已从最近的文件中去掉。"_gbk);
  Form->miRecent->Items(4)->Click();
  EXPECT_EQ(Form->FileName(), Path("f7.ov"));
  menu = RecentMenu();
  ASSERT_EQ(menu.size(), 9u);
  EXPECT_EQ(menu[0], "&1  " + Path("f7.ov"));
  EXPECT_EQ(menu[1], "&2  " + Path("f11.ov"));
}

TEST_F(MainFormAids, SettingsZoomAndWrapAreKeptForTheNextWindow) {
  Start();
  EXPECT_EQ(Form->Options(), TEditorOptions());
  TEditorOptions options;
  options.TabWidth = 2;
  options.TabsToSpaces = false;
  options.CodeFolding = false;
  TDialogForm::SetShowModalHook([&](TDialogForm& shown) {
    auto& dialog = static_cast<TOptionsForm&>(shown);
    dialog.seTabWidth->SetValue(2);
    dialog.cbTabsToSpaces->SetChecked(false);
    dialog.cbCodeFolding->SetChecked(false);
    dialog.btnOK->Click();
  });
  Form->acViewOptions->Execute();
  EXPECT_EQ(Form->Options(), options);
  EXPECT_EQ(Form->smOvrel->TabWidth(), 2);
  EXPECT_FALSE(Form->smOvrel->TabsToSpaces());
  ShowAndActivate();
  QTest::keyClick(Editor(), Qt::Key_Equal, Qt::ControlModifier);
  QTest::keyClick(Editor(), Qt::Key_Equal, Qt::ControlModifier);
  Form->acViewWordWrap->Execute();
  Close();

  Start();
  EXPECT_EQ(Form->Options(), options);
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
  TDialogForm::SetShowModalHook([&](TDialogForm& shown) {
    static_cast<TOptionsForm&>(shown).seTabWidth->SetValue(8);
    static_cast<TOptionsForm&>(shown).btnCancel->Click();
  });
  Form->acViewOptions->Execute();
  EXPECT_EQ(Form->Options(), options);
}

TEST_F(MainFormAids, GoToLineAsksForALineOfTheDocument) {
  Start();
  Form->smOvrel->SetText("a\r\nb\r\nc\r\nd\r\n");
  ShowAndActivate();
  Form->smOvrel->SetCaretXY(1, 2);
  int offered = 0;
  TDialogForm::SetShowModalHook([&](TDialogForm& shown) {
    auto& dialog = static_cast<TGotoLineForm&>(shown);
    EXPECT_EQ(dialog.Label1->Caption(), "行号（1 - 4）："_gbk);
    offered = dialog.Line();
    dialog.seLine->SetValue(99);  // beyond the end: the spin box keeps to the last line
    dialog.btnOK->Click();
  });
  QTest::keyClick(Editor(), Qt::Key_G, Qt::ControlModifier);
  EXPECT_EQ(offered, 2);
  EXPECT_EQ(Form->smOvrel->CaretY(), 4);
  TDialogForm::SetShowModalHook([&](TDialogForm& shown) {
    static_cast<TGotoLineForm&>(shown).seLine->SetValue(1);
    static_cast<TGotoLineForm&>(shown).btnCancel->Click();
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
  const Row rows[] = {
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
  for (const Row& r : rows) {
    SCOPED_TRACE((Form.get()->*r.Action)->Name());
    EXPECT_EQ((Form.get()->*r.Action)->ShortCut(), r.Key);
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
  TMenuItem* edit = Form->MainMenu->FindItem("E1");
  ASSERT_EQ(Form->pmEditor->Count(), edit->Count());
  for (int i = 0; i < edit->Count(); ++i) {
    SCOPED_TRACE(edit->Items(i)->Name());
    EXPECT_EQ(Form->pmEditor->Items(i)->Action(), edit->Items(i)->Action());
    EXPECT_EQ(Form->pmEditor->Items(i)->IsLine(), edit->Items(i)->IsLine());
  }
}

// The menus' pictures are drawn again for a display of twice the density, not blown up.
TEST_F(MainFormAids, IconsAreDrawnForTwiceTheDensity) {
  Start();
  for (int index : {0, 7, 8, 18, 19}) {
    SCOPED_TRACE(index);
    QIcon icon = Form->ImageList1->Icon(index);
    QImage doubled = icon.pixmap(QSize(16, 16), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage single = icon.pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(doubled.size(), QSize(32, 32));
    EXPECT_EQ(single.size(), QSize(16, 16));
    EXPECT_NE(doubled, single.scaled(32, 32));
  }
}

// With a dark desktop palette the text and margins are dark and every colour of the highlighter
// reads well on them; the highlighter keeps its designed colours (Copy as HTML uses them).
TEST_F(MainFormAids, ADarkDesktopGetsADarkEditor) {
  const QPalette light = QApplication::palette();
  QPalette dark(QColor(40, 40, 40));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  Start();
  QApplication::setPalette(light);
  ASSERT_TRUE(Form->Theme().Dark);
  const TColor background = static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT));
  EXPECT_EQ(background, DarkTheme().Background);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER)), DarkTheme().Gutter);
  EXPECT_GE(ContrastRatio(static_cast<TColor>(Send(Sci::SCI_STYLEGETFORE, Sci::STYLE_DEFAULT)), background), 7.0);
  Form->smOvrel->SetText("int x = 1; // c\r\ns = \"a\" + 'b';\r\n");
  // Every style the text uses reads well.
  Send(Sci::SCI_COLOURISE, 0, -1);
  for (long pos = 0; pos < Send(Sci::SCI_GETLENGTH); ++pos) {
    long style = Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(pos));
    SCOPED_TRACE(pos);
    EXPECT_GE(ContrastRatio(static_cast<TColor>(Send(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(style))), background), MinContrast);
  }
  EXPECT_EQ(Form->Highlighter()->CommentAttri()->Foreground(), RgbColor(128, 128, 0));
}

}  // namespace

namespace {

// The theme follows the desktop while the window is open: dark when the palette turns dark, the
// designed light colours back when it turns light again.
TEST_F(MainFormAids, ThePaletteChangedWhileOpenIsFollowed) {
  const QPalette light = QApplication::palette();
  Start();
  ASSERT_FALSE(Form->Theme().Dark);
  const long lightForeground = Send(Sci::SCI_STYLEGETFORE, Sci::STYLE_DEFAULT);
  QPalette dark(QColor(40, 40, 40));
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  QApplication::setPalette(dark);
  ProcessEvents();
  EXPECT_TRUE(Form->Theme().Dark);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT)), DarkTheme().Background);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_GETCARETLINEBACK)), DarkTheme().ActiveLine);
  QApplication::setPalette(light);
  ProcessEvents();
  EXPECT_FALSE(Form->Theme().Dark);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_DEFAULT)), LightTheme().Background);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER)), LightTheme().Gutter);
  EXPECT_EQ(Send(Sci::SCI_STYLEGETFORE, Sci::STYLE_DEFAULT), lightForeground);
  Form->smOvrel->SetText("// c\r\n");
  Send(Sci::SCI_COLOURISE, 0, -1);
  EXPECT_EQ(static_cast<TColor>(Send(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(Send(Sci::SCI_GETSTYLEAT, 0)))),
            Form->Highlighter()->CommentAttri()->Foreground());
}

}  // namespace
