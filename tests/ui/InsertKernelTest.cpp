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

// The fixture reads the dialog built from the real kernel through Dialog().
class KernelInsertTest : public TInsertTest {
protected:
  static TListItems& Items() { return Dialog().lvAppx->Items(); }
  // Index 0 is the class caption; higher indexes are SubItem(Index - 1).
  static std::vector<std::string> Column(int Index) {
    std::vector<std::string> texts;
    for (int i = 0; i < Items().Count(); ++i)
      texts.push_back(Index == 0 ? Items()[i]->Caption() : Items()[i]->SubItem(Index - 1));
    return texts;
  }
  // Shows the dialog; work runs while it is shown and may close it.
  static bool Show(const std::function<void(TInsertForm& d)>& work, std::string& Text) {
    TDialogForm::SetShowModalHook([&](TDialogForm&) { work(*InsertForm); });
    return ShowInsertDialog(Text);
  }
  // The click lands 5 pixels inside the left edge of the section, in the header viewport's
  // coordinates.
  static void ClickHeader(int Column) {
    QHeaderView* header = Dialog().lvAppx->View()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(Column) + 5, 5));
  }
  // The rows whose texts hold Text (ASCII letters folded), in list order.
  static std::vector<int> Matches(const std::string& Text) {
    std::vector<int> rows;
    for (int i = 0; i < Items().Count(); ++i) {
      TListItem* item = Items()[i];
      for (const std::string& cell : {item->Caption(), item->SubItem(0), item->SubItem(1), item->SubItem(2)})
        if (LowerCase(cell).find(Text) != std::string::npos) {
          rows.push_back(i);
          break;
        }
    }
    return rows;
  }
  static int SelectedRow() {
    TListItem* item = Dialog().lvAppx->Selected();
    return item ? item->Index() : -1;
  }
  // True when the row's rectangle overlaps the viewport's height at all.
  static bool RowShown(int row) {
    QTreeView* view = Dialog().lvAppx->View();
    QRect shown = view->visualRect(view->model()->index(row, 0));
    return shown.bottom() >= 0 && shown.top() < view->viewport()->height();
  }

  // What the kernel makes of Text in Mode, asked through an ordinary escaped string, numbered.
  static std::string ExpectedHtml(const std::string& Text, int Mode) {
    std::string escaped;
    for (char c : Text) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    TOvrEngine engine(nullptr);
    engine.Execute("return scriptToHTML(\"" + escaped + "\", " + std::to_string(Mode) + ")", false);
    std::string answer = engine.ResultText(), numbered;
    int number = 0;
    for (size_t start = 0; start < answer.size();) {
      // find gives npos after the last break, and min clamps that to the end of the answer.
      size_t end = std::min(answer.find("\r\n", start), answer.size());
      numbered += Format("%.6d", {++number}) + ":&nbsp;&nbsp;&nbsp;&nbsp;" + answer.substr(start, end - start) + "\r\n";
      start = end + 2;
    }
    return numbered;
  }
};

// The kernel must list at least 80 members, sorted with CompareText by class and then by member,
// and the string / int / length() row must carry a description.
TEST_F(KernelInsertTest, ListsTheKernelsBuiltinsWithTheirCountInTheCaption) {
  int count = Items().Count();
  ASSERT_GE(count, 80);
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  ["_gbk + std::to_string(count) + "]");
  EXPECT_TRUE(Boxes().empty());
  std::vector<std::string> classes = Column(0), members = Column(2);
  for (int i = 1; i < count; ++i) {
    SCOPED_TRACE(classes[static_cast<size_t>(i)] + " " + members[static_cast<size_t>(i)]);
    int byClass = CompareText(classes[static_cast<size_t>(i - 1)], classes[static_cast<size_t>(i)]);
    EXPECT_LE(byClass, 0);
    if (byClass == 0) {
      EXPECT_LE(CompareText(members[static_cast<size_t>(i - 1)], members[static_cast<size_t>(i)]), 0);
    }
  }
  std::vector<int> length = Matches("length()");
  ASSERT_FALSE(length.empty());
  bool stringLength = false;
  for (int row : length)
    stringLength |= Items()[row]->Caption() == "string" && Items()[row]->SubItem(0) == "int" &&
                    Items()[row]->SubItem(1) == "length()" && !Items()[row]->SubItem(2).empty();
  EXPECT_TRUE(stringLength);
}

TEST_F(KernelInsertTest, TheFirstHeaderClickSortsDescendingAndTheNextAscending) {
  std::string text;
  Show(
      [](TInsertForm& d) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d.Handle()));
        Items()[Items().Count() / 2]->SetSelected(true);
        TListItem* selected = d.lvAppx->Selected();
        // Clicks 0 and 2 sort descending and click 1 ascending. The selected item moves with the
        // sort but stays selected and in view.
        for (int click = 0; click < 3; ++click) {
          SCOPED_TRACE(click);
          ClickHeader(2);
          bool descending = click % 2 == 0;
          EXPECT_EQ(d.lvAppx->Tag(), 2);
          EXPECT_EQ(d.lvAppx->Columns()[2]->Tag(), descending ? 1 : 0);
          std::vector<std::string> members = Column(2);
          for (size_t i = 1; i < members.size(); ++i) {
            int order = CompareText(members[i - 1], members[i]);
            EXPECT_TRUE(descending ? order >= 0 : order <= 0) << members[i - 1] << " / " << members[i];
          }
          EXPECT_EQ(d.lvAppx->Selected(), selected);
          EXPECT_TRUE(RowShown(selected->Index()));
          EXPECT_EQ(BusyCount(), 0);
        }
        // A column not sorted before starts descending too, which its Tag of 1 records.
        ClickHeader(1);
        EXPECT_EQ(d.lvAppx->Tag(), 1);
        EXPECT_EQ(d.lvAppx->Columns()[1]->Tag(), 1);
      },
      text);
}

TEST_F(KernelInsertTest, SearchKeepsAMatchingRowAndFindNextWrapsToTheTop) {
  // The rows that "Length(" finds; "Length" finds more (descriptions that name Content-Length).
  std::vector<int> rows = Matches("length(");
  ASSERT_GE(rows.size(), 2u);
  std::string text;
  Show(
      [&](TInsertForm& d) {
        // Typing the text selects the first row that matches it.
        d.eFind->SetText("Length");
        EXPECT_TRUE(d.btnNext->Enabled());
        EXPECT_EQ(SelectedRow(), Matches("length")[0]);
        Items()[rows[1]]->SetSelected(true);
        // Adding "(" keeps the selected row, because that row still matches; the search moves only
        // when the selection stops matching.
        QTest::keyClicks(d.eFind->Handle(), "(");
        EXPECT_EQ(SelectedRow(), rows[1]);
        QTest::mouseClick(d.btnNext->Handle(), Qt::LeftButton);
        // Find next moves to the next matching row after the selection and scrolls it into view.
        EXPECT_EQ(SelectedRow(), rows.size() > 2 ? rows[2] : rows[0]);
        EXPECT_TRUE(RowShown(SelectedRow()));
        Items()[rows.back()]->SetSelected(true);
        // From the last match Find next wraps to the first.
        QTest::mouseClick(d.btnNext->Handle(), Qt::LeftButton);
        EXPECT_EQ(SelectedRow(), rows[0]);
        EXPECT_TRUE(RowShown(rows[0]));
        // A text that matches nothing leaves the selection where it was.
        d.eFind->SetText("no such member anywhere");
        EXPECT_EQ(SelectedRow(), rows[0]);
      },
      text);
}

// A description is searched too: the description of sys::eprintln stands in no row's class,
// type or member column.
TEST_F(KernelInsertTest, SearchFindsAWordOnlyADescriptionHolds) {
  // rfind at position 0 tests that the member starts with "eprintln(".
  std::string description;
  for (int i = 0; i < Items().Count(); ++i)
    if (Items()[i]->Caption() == "sys" && Items()[i]->SubItem(1).rfind("eprintln(", 0) == 0)
      description = Items()[i]->SubItem(2);
  ASSERT_FALSE(description.empty());
  std::vector<int> rows = Matches(LowerCase(description));
  ASSERT_FALSE(rows.empty());
  for (int row : rows)
    for (const std::string& cell : {Items()[row]->Caption(), Items()[row]->SubItem(0), Items()[row]->SubItem(1)})
      ASSERT_EQ(cell.find(description), std::string::npos);
  std::string text;
  Show(
      [&](TInsertForm& d) {
        Items()[0]->SetSelected(true);
        d.eFind->SetText(description);
        EXPECT_TRUE(d.btnNext->Enabled());
        EXPECT_EQ(SelectedRow(), rows[0]);
      },
      text);
}

TEST_F(KernelInsertTest, ABlankSearchDisablesFindNextAndKeepsTheSelection) {
  std::string text;
  Show(
      [](TInsertForm& d) {
        d.eFind->SetText("trim");
        ASSERT_TRUE(d.btnNext->Enabled());
        Items()[3]->SetSelected(true);
        // Blank or empty text disables Find next and must not move the selection.
        for (const char* blank : {"  ", " \t ", ""}) {
          SCOPED_TRACE(blank);
          d.eFind->SetText(blank);
          EXPECT_FALSE(d.btnNext->Enabled());
          EXPECT_EQ(SelectedRow(), 3);
        }
      },
      text);
}

TEST_F(KernelInsertTest, TheCaptionShowsTheSelectedRowsPositionAndTheCount) {
  std::string count = std::to_string(Items().Count());
  // The count is padded with blanks on the right to four characters; 123 rows would give "123 ".
  count.resize(std::max<size_t>(count.size(), 4), ' ');
  Items()[4]->SetSelected(true);
  // The position counts from 1 and is right-aligned in four characters, so row 4 shows as "   5".
  // Deselecting disables OK but leaves the last position in the caption.
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  [   5/"_gbk + count + "]");
  EXPECT_TRUE(Dialog().btnOK->Enabled());
  Items()[4]->SetSelected(false);
  EXPECT_FALSE(Dialog().btnOK->Enabled());
  EXPECT_EQ(Dialog().Caption(), "插入代码  -  [   5/"_gbk + count + "]");
}

// Only the member column goes into the editor, not the class or the return value; the text keeps a
// final line break.
TEST_F(KernelInsertTest, InsertPutsOnlyTheMemberTextInPlaceOfTheSelection) {
  Form = std::make_unique<TMainForm>(nullptr);
  Form->smOvrel->SetText("s.size();");
  Form->smOvrel->SelectAll();
  Dialog();
  int row = -1;
  for (int i : Matches("length()"))
    if (Items()[i]->Caption() == "string") row = i;
  ASSERT_GE(row, 0);
  TDialogForm::SetShowModalHook([row](TDialogForm&) {
    Items()[row]->SetSelected(true);
    QTest::mouseClick(InsertForm->btnOK->Handle(), Qt::LeftButton);
  });
  Form->acEditInsert->Execute();
  EXPECT_EQ(Form->smOvrel->Text(), "length()\r\n");
}

// Escape closes the first showing. The second showing must get the same dialog object with its
// sort, search text, selection and button states, and Return in the list confirms the kept row.
TEST_F(KernelInsertTest, TheDialogKeepsItsStateWhenOpenedAgain) {
  std::string text;
  std::vector<std::string> members;
  TInsertForm* first = &Dialog();
  Show(
      [&](TInsertForm& d) {
        ClickHeader(1);
        QTest::keyClicks(d.eFind->Handle(), "trim");
        members = Column(2);
        QTest::keyClick(d.eFind->Handle(), Qt::Key_Escape);
      },
      text);
  int selected = SelectedRow();
  ASSERT_GE(selected, 0);
  EXPECT_TRUE(Show(
      [&](TInsertForm& D) {
        EXPECT_EQ(&D, first);
        EXPECT_EQ(Column(2), members);
        EXPECT_EQ(D.eFind->Text(), "trim");
        EXPECT_TRUE(D.btnNext->Enabled());
        EXPECT_EQ(SelectedRow(), selected);
        EXPECT_TRUE(D.btnOK->Enabled());
        EXPECT_EQ(D.lvAppx->Tag(), 1);
        EXPECT_EQ(D.lvAppx->Columns()[1]->Tag(), 1);
        QTest::keyClick(D.lvAppx->Handle(), Qt::Key_Return);
      },
      text));
  EXPECT_EQ(text, Items()[selected]->SubItem(1));
}

TEST_F(KernelInsertTest, CopyAsHtmlPutsTheKernelsHtmlOfTheSelectionOnTheClipboard) {
  struct Row {
    const char* Name;
    const char* FileName;
    std::string Selection;
    int Mode;
  };
  // The third and fourth rows share their text but differ in mode, and the check after the loop
  // requires the kernel to give them different HTML.
  const Row table[] = {
      {"quotes at both ends", "", "\"abc\"", 0},
      {"quote runs up to seven", "a.ov", "s = \"\"\"\"\"\"\"x\"\"\"\"\"\"\";", 0},
      {"plain script", "a.ov", "<b>x</b><% int a = 1; %>", 0},
      {"server page", "a.ovp", "<b>x</b><% int a = 1; %>", 1},
      {"two lines", "", "int a; // 中文\r\nstring s = \"<&>\";"_gbk, 0},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(r.Name);
    Form.reset();
    if (*r.FileName) WriteFile(Path(r.FileName), "");
    StartMain(*r.FileName ? Path(r.FileName) : "");
    std::string copied = CopyAsHtml(r.Selection);
    std::string expected = ExpectedHtml(r.Selection, r.Mode);
    EXPECT_NE(expected, "");
    EXPECT_EQ(copied, expected);
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasHtml());
  }
  EXPECT_NE(ExpectedHtml(table[2].Selection, 0), ExpectedHtml(table[3].Selection, 1));
  EXPECT_TRUE(Boxes().empty());
}

// With nothing selected the empty selection is converted, and its result replaces "old". Eight
// quotes in a row leave the clipboard unchanged and open no box.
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
