// The insert-code dialog and copy as HTML with the real kernel library: the list of built-ins as
// the kernel gives it, sorting by header clicks, searching, the caption, inserting, the state kept
// between uses, and the kernel's HTML of selections on the clipboard.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "SysUtils.h"
#include "InsertTestSupport.h"
#include "UiTestSupport.h"
#include "WinApiUi.h"
#include "ZoMsgBox.h"
#include "frmInsert.h"
#include "frmMain.h"
#include "ovru.h"
#include "CodePage.h"

namespace {

class KernelInsertTest : public TInsertTest {
protected:
  static TListItems& Items() { return Dialog().lvAppx->Items(); }
  static std::vector<std::string> Column(int Index) {
    std::vector<std::string> Texts;
    for (int I = 0; I < Items().Count(); ++I)
      Texts.push_back(Index == 0 ? Items()[I]->Caption() : Items()[I]->SubItem(Index - 1));
    return Texts;
  }
  // Shows the dialog; Work runs while it is shown and may close it.
  static bool Show(const std::function<void(TInsertForm& D)>& Work, std::string& Text) {
    TDialogForm::SetShowModalHook([&](TDialogForm&) { Work(*InsertForm); });
    return ShowInsertDialog(Text);
  }
  static void ClickHeader(int Column) {
    QHeaderView* Header = Dialog().lvAppx->View()->header();
    QTest::mouseClick(Header->viewport(), Qt::LeftButton, {}, QPoint(Header->sectionViewportPosition(Column) + 5, 5));
  }
  // The rows whose texts hold Text (ASCII letters folded), in list order.
  static std::vector<int> Matches(const std::string& Text) {
    std::vector<int> Rows;
    for (int I = 0; I < Items().Count(); ++I) {
      TListItem* Item = Items()[I];
      for (const std::string& Cell : {Item->Caption(), Item->SubItem(0), Item->SubItem(1), Item->SubItem(2)})
        if (LowerCase(Cell).find(Text) != std::string::npos) {
          Rows.push_back(I);
          break;
        }
    }
    return Rows;
  }
  static int SelectedRow() {
    TListItem* Item = Dialog().lvAppx->Selected();
    return Item ? Item->Index() : -1;
  }
  static bool RowShown(int Row) {
    QTreeView* View = Dialog().lvAppx->View();
    QRect Shown = View->visualRect(View->model()->index(Row, 0));
    return Shown.bottom() >= 0 && Shown.top() < View->viewport()->height();
  }

  // What the kernel makes of Text in Mode, asked through an ordinary escaped string, numbered.
  static std::string ExpectedHtml(const std::string& Text, int Mode) {
    std::string Escaped;
    for (char C : Text) {
      if (C == '"' || C == '\\') Escaped += '\\';
      Escaped += C;
    }
    TOvrEngine Engine(nullptr);
    Engine.Execute("return scriptToHTML(\"" + Escaped + "\", " + std::to_string(Mode) + ")", false);
    std::string Answer = Engine.ResultText(), Numbered;
    int Number = 0;
    for (size_t Start = 0; Start < Answer.size();) {
      size_t End = std::min(Answer.find("\r\n", Start), Answer.size());
      Numbered += Format("%.6d", {++Number}) + ":&nbsp;&nbsp;&nbsp;&nbsp;" + Answer.substr(Start, End - Start) + "\r\n";
      Start = End + 2;
    }
    return Numbered;
  }
};

TEST_F(KernelInsertTest, ListsTheKernelsBuiltinsWithTheirCountInTheCaption) {
  int Count = Items().Count();
  ASSERT_GE(Count, 80);
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  ["_gbk + std::to_string(Count) + "]");
  EXPECT_TRUE(Boxes().empty());
  std::vector<std::string> Classes = Column(0), Members = Column(2);
  for (int I = 1; I < Count; ++I) {
    SCOPED_TRACE(Classes[static_cast<size_t>(I)] + " " + Members[static_cast<size_t>(I)]);
    int ByClass = CompareText(Classes[static_cast<size_t>(I - 1)], Classes[static_cast<size_t>(I)]);
    EXPECT_LE(ByClass, 0);
    if (ByClass == 0) {
      EXPECT_LE(CompareText(Members[static_cast<size_t>(I - 1)], Members[static_cast<size_t>(I)]), 0);
    }
  }
  std::vector<int> Length = Matches("length()");
  ASSERT_FALSE(Length.empty());
  bool StringLength = false;
  for (int Row : Length)
    StringLength |= Items()[Row]->Caption() == "string" && Items()[Row]->SubItem(0) == "int" &&
                    Items()[Row]->SubItem(1) == "length()" && !Items()[Row]->SubItem(2).empty();
  EXPECT_TRUE(StringLength);
}

TEST_F(KernelInsertTest, TheFirstHeaderClickSortsDescendingAndTheNextAscending) {
  std::string Text;
  Show(
      [](TInsertForm& D) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(D.Handle()));
        Items()[Items().Count() / 2]->SetSelected(true);
        TListItem* Selected = D.lvAppx->Selected();
        for (int Click = 0; Click < 3; ++Click) {
          SCOPED_TRACE(Click);
          ClickHeader(2);
          bool Descending = Click % 2 == 0;
          EXPECT_EQ(D.lvAppx->Tag(), 2);
          EXPECT_EQ(D.lvAppx->Columns()[2]->Tag(), Descending ? 1 : 0);
          std::vector<std::string> Members = Column(2);
          for (size_t I = 1; I < Members.size(); ++I) {
            int Order = CompareText(Members[I - 1], Members[I]);
            EXPECT_TRUE(Descending ? Order >= 0 : Order <= 0) << Members[I - 1] << " / " << Members[I];
          }
          EXPECT_EQ(D.lvAppx->Selected(), Selected);
          EXPECT_TRUE(RowShown(Selected->Index()));
          EXPECT_EQ(BusyCount(), 0);
        }
        ClickHeader(1);
        EXPECT_EQ(D.lvAppx->Tag(), 1);
        EXPECT_EQ(D.lvAppx->Columns()[1]->Tag(), 1);
      },
      Text);
}

TEST_F(KernelInsertTest, SearchKeepsAMatchingRowAndFindNextWrapsToTheTop) {
  // The rows that "Length(" finds; "Length" finds more (descriptions that name Content-Length).
  std::vector<int> Rows = Matches("length(");
  ASSERT_GE(Rows.size(), 2u);
  std::string Text;
  Show(
      [&](TInsertForm& D) {
        D.eFind->SetText("Length");
        EXPECT_TRUE(D.btnNext->Enabled());
        EXPECT_EQ(SelectedRow(), Matches("length")[0]);
        Items()[Rows[1]]->SetSelected(true);
        QTest::keyClicks(D.eFind->Handle(), "(");
        EXPECT_EQ(SelectedRow(), Rows[1]);
        QTest::mouseClick(D.btnNext->Handle(), Qt::LeftButton);
        EXPECT_EQ(SelectedRow(), Rows.size() > 2 ? Rows[2] : Rows[0]);
        EXPECT_TRUE(RowShown(SelectedRow()));
        Items()[Rows.back()]->SetSelected(true);
        QTest::mouseClick(D.btnNext->Handle(), Qt::LeftButton);
        EXPECT_EQ(SelectedRow(), Rows[0]);
        EXPECT_TRUE(RowShown(Rows[0]));
        D.eFind->SetText("no such member anywhere");
        EXPECT_EQ(SelectedRow(), Rows[0]);
      },
      Text);
}

// A description is searched too: the description of sys::eprintln stands in no row's class,
// type or member column.
TEST_F(KernelInsertTest, SearchFindsAWordOnlyADescriptionHolds) {
  std::string Description;
  for (int I = 0; I < Items().Count(); ++I)
    if (Items()[I]->Caption() == "sys" && Items()[I]->SubItem(1).rfind("eprintln(", 0) == 0)
      Description = Items()[I]->SubItem(2);
  ASSERT_FALSE(Description.empty());
  std::vector<int> Rows = Matches(LowerCase(Description));
  ASSERT_FALSE(Rows.empty());
  for (int Row : Rows)
    for (const std::string& Cell : {Items()[Row]->Caption(), Items()[Row]->SubItem(0), Items()[Row]->SubItem(1)})
      ASSERT_EQ(Cell.find(Description), std::string::npos);
  std::string Text;
  Show(
      [&](TInsertForm& D) {
        Items()[0]->SetSelected(true);
        D.eFind->SetText(Description);
        EXPECT_TRUE(D.btnNext->Enabled());
        EXPECT_EQ(SelectedRow(), Rows[0]);
      },
      Text);
}

TEST_F(KernelInsertTest, ABlankSearchDisablesFindNextAndKeepsTheSelection) {
  std::string Text;
  Show(
      [](TInsertForm& D) {
        D.eFind->SetText("trim");
        ASSERT_TRUE(D.btnNext->Enabled());
        Items()[3]->SetSelected(true);
        for (const char* Blank : {"  ", " \t ", ""}) {
          SCOPED_TRACE(Blank);
          D.eFind->SetText(Blank);
          EXPECT_FALSE(D.btnNext->Enabled());
          EXPECT_EQ(SelectedRow(), 3);
        }
      },
      Text);
}

TEST_F(KernelInsertTest, TheCaptionShowsTheSelectedRowsPositionAndTheCount) {
  std::string Count = std::to_string(Items().Count());
  Count.resize(std::max<size_t>(Count.size(), 4), ' ');
  Items()[4]->SetSelected(true);
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  [   5/"_gbk + Count + "]");
  EXPECT_TRUE(Dialog().btnOK->Enabled());
  Items()[4]->SetSelected(false);
  EXPECT_FALSE(Dialog().btnOK->Enabled());
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  [   5/"_gbk + Count + "]");
}

TEST_F(KernelInsertTest, InsertPutsOnlyTheMemberTextInPlaceOfTheSelection) {
  Form = std::make_unique<TMainForm>(nullptr);
  Form->smOvrel->SetText("s.size();");
  Form->smOvrel->SelectAll();
  Dialog();
  int Row = -1;
  for (int I : Matches("length()"))
    if (Items()[I]->Caption() == "string") Row = I;
  ASSERT_GE(Row, 0);
  TDialogForm::SetShowModalHook([Row](TDialogForm&) {
    Items()[Row]->SetSelected(true);
    QTest::mouseClick(InsertForm->btnOK->Handle(), Qt::LeftButton);
  });
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "length()\r\n");
}

TEST_F(KernelInsertTest, TheDialogKeepsItsStateWhenOpenedAgain) {
  std::string Text;
  std::vector<std::string> Members;
  TInsertForm* First = &Dialog();
  Show(
      [&](TInsertForm& D) {
        ClickHeader(1);
        QTest::keyClicks(D.eFind->Handle(), "trim");
        Members = Column(2);
        QTest::keyClick(D.eFind->Handle(), Qt::Key_Escape);
      },
      Text);
  int Selected = SelectedRow();
  ASSERT_GE(Selected, 0);
  EXPECT_TRUE(Show(
      [&](TInsertForm& D) {
        EXPECT_EQ(&D, First);
        EXPECT_EQ(Column(2), Members);
        EXPECT_EQ(D.eFind->Text(), "trim");
        EXPECT_TRUE(D.btnNext->Enabled());
        EXPECT_EQ(SelectedRow(), Selected);
        EXPECT_TRUE(D.btnOK->Enabled());
        EXPECT_EQ(D.lvAppx->Tag(), 1);
        EXPECT_EQ(D.lvAppx->Columns()[1]->Tag(), 1);
        QTest::keyClick(D.lvAppx->Handle(), Qt::Key_Return);
      },
      Text));
  EXPECT_EQ(Text, Items()[Selected]->SubItem(1));
}

TEST_F(KernelInsertTest, CopyAsHtmlPutsTheKernelsHtmlOfTheSelectionOnTheClipboard) {
  struct Row {
    const char* Name;
    const char* FileName;
    std::string Selection;
    int Mode;
  };
  const Row Table[] = {
      {"quotes at both ends", "", "\"abc\"", 0},
      {"quote runs up to seven", "a.ov", "s = \"\"\"\"\"\"\"x\"\"\"\"\"\"\";", 0},
      {"plain script", "a.ov", "<b>x</b><% int a = 1; %>", 0},
      {"server page", "a.ovp", "<b>x</b><% int a = 1; %>", 1},
      {"two lines", "", "int a; // 中文\r\nstring s = \"<&>\";"_gbk, 0},
  };
  for (const Row& R : Table) {
    SCOPED_TRACE(R.Name);
    Form.reset();
    if (*R.FileName) WriteFile(Path(R.FileName), "");
    StartMain(*R.FileName ? Path(R.FileName) : "");
    std::string Copied = CopyAsHtml(R.Selection);
    std::string Expected = ExpectedHtml(R.Selection, R.Mode);
    EXPECT_NE(Expected, "");
    EXPECT_EQ(Copied, Expected);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasHtml());
  }
  EXPECT_NE(ExpectedHtml(Table[2].Selection, 0), ExpectedHtml(Table[3].Selection, 1));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(KernelInsertTest, CopyAsHtmlOfNothingOrOfEightQuotes) {
  Form = std::make_unique<TMainForm>(nullptr);
  SetClipboardText("old");
  Form->acEditCopyHtml->Execute();
  EXPECT_EQ(ClipboardText(), ExpectedHtml("", 0));
  SetClipboardText("old");
  Form->smOvrel->SetText("s = \"\"\"\"\"\"\"\"x\"\"\"\"\"\"\"\";");
  Form->smOvrel->SelectAll();
  Form->acEditCopyHtml->Execute();
  EXPECT_EQ(ClipboardText(), "old");
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
