// The dialog controls' layers on real widgets: the list view (columns, rows, selection events,
// stable custom sort, scrolling a row into view) and the dialog form (size, Tab order, modal
// results by button, Enter, Esc and the close box).

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <stdexcept>

#include "DialogForm.h"
#include "ListView.h"
#include "StdCtrls.h"
#include "UiTestSupport.h"
#include "CodePage.h"

namespace {

// One OnSelectItem call as the fixture records it; the defaulted == lets whole event sequences
// compare at once.
struct TSelectEvent {
  std::string Caption;
  bool Selected;
  bool operator==(const TSelectEvent&) const = default;
};

// A list of rows "caption|sub-item 0", compared by their captions' first byte only, so that
// rows with the same first byte are equal for the sort.
class ListViewTest : public TUiTest {
protected:
  // Both columns exist before any row is added. The compare handler subtracts the first bytes as
  // unsigned values, so "b2" and "b1" compare as 0 and only a stable sort keeps them in their
  // added order.
  void SetUp() override {
    TUiTest::SetUp();
    List = std::make_unique<TListView>(nullptr);
    for (const std::string& caption : {"列"_gbk, std::string("Sub")}) List->Columns().Add()->SetCaption(caption);
    List->SetOnSelectItem([this](TComponent*, TListItem* Item, bool Selected) { Events.push_back({Item->Caption(), Selected}); });
    List->SetOnCompare([](TComponent*, TListItem* a, TListItem* b, intptr_t, int& compare) {
      compare = static_cast<unsigned char>(a->Caption()[0]) - static_cast<unsigned char>(b->Caption()[0]);
    });
  }
  // The list is released before the base fixture's teardown runs.
  void TearDown() override {
    List.reset();
    TUiTest::TearDown();
  }
  // Each row gets exactly one sub-item, "sub " plus its caption, which shows in the second column.
  void AddRows(std::initializer_list<std::string> captions) {
    for (const std::string& caption : captions) {
      TListItem* item = List->Items().Add();
      item->SetCaption(caption);
      item->SubItems().Add(std::string("sub ") + caption);
    }
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> result;
    for (int i = 0; i < List->Items().Count(); ++i) result.push_back(List->Items()[i]->Caption());
    return result;
  }

  std::unique_ptr<TListView> List;
  std::vector<TSelectEvent> Events;
};

TEST_F(ListViewTest, ShowsCaptionsAndSubItemsInTheirColumnsWithoutEditing) {
  AddRows({"甲"_gbk, "b"});
  List->Columns()[0]->SetWidth(68);
  List->Columns()[0]->SetTag(7);
  // The model is read from the Qt view itself, so the checks see what the widget shows; captions
  // given as GBK arrive as the same characters in Qt strings.
  QAbstractItemModel* model = List->View()->model();
  EXPECT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->columnCount(), 2);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("列"));
  EXPECT_EQ(model->data(model->index(0, 0)).toString(), QStringLiteral("甲"));
  EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("sub 甲"));
  // A sub-item index past those added reads as an empty string instead of failing.
  EXPECT_EQ(List->Items()[1]->SubItem(5), "");
  EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
  EXPECT_EQ(List->Columns()[0]->Width(), 68);
  EXPECT_EQ(List->Columns()[0]->Tag(), 7);
  EXPECT_EQ(List->View()->selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(ListViewTest, SelectingReportsTheRowLeftBeforeTheRowTaken) {
  AddRows({"a", "b", "c"});
  List->Items()[0]->SetSelected(true);
  List->Items()[2]->SetSelected(true);
  // Selecting row 2 while row 0 is selected reports row 0 deselected before row 2 selected; one
  // row is selected at a time.
  EXPECT_EQ(Events, (std::vector<TSelectEvent>{{"a", true}, {"a", false}, {"c", true}}));
  EXPECT_EQ(List->Selected(), List->Items()[2]);
  EXPECT_TRUE(List->Items()[2]->Selected());
  // Deselecting the only selected row leaves Selected() null and reports that deselection last.
  List->Items()[2]->SetSelected(false);
  EXPECT_EQ(List->Selected(), nullptr);
  EXPECT_EQ(Events.back(), (TSelectEvent{"c", false}));
}

TEST_F(ListViewTest, SortKeepsEqualRowsInOrderAndTheSelectionWithItsRow) {
  AddRows({"b2", "a1", "b1", "a2", "c"});
  List->Items()[2]->SetSelected(true);
  TListItem* selected = List->Selected();
  Events.clear();
  List->SetSortType(stBoth);
  // Trace: the first bytes are b, a, b, a, c; equal ones keep their added order, so a1 precedes a2
  // and b2 precedes b1. The selected b1 moves from index 2 to 3, the view's current row follows
  // it, and no select event fires during the sort.
  EXPECT_EQ(Captions(), (std::vector<std::string>{"a1", "a2", "b2", "b1", "c"}));
  EXPECT_EQ(List->Selected(), selected);
  EXPECT_EQ(selected->Index(), 3);
  EXPECT_EQ(List->View()->currentIndex().row(), 3);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(List->View()->model()->data(List->View()->model()->index(3, 1)).toString(), QStringLiteral("sub b1"));
  List->SetSortType(stNone);
  EXPECT_EQ(List->SortType(), stNone);
}

TEST_F(ListViewTest, AFailingComparisonLeavesTheRowsAsTheyWere) {
  AddRows({"c", "b", "a"});
  // The replaced comparison throws on its first call; the exception reaches the caller of
  // SetSortType and the rows and their indexes stay as they were added.
  List->SetOnCompare([](TComponent*, TListItem*, TListItem*, intptr_t, int&) { throw std::runtime_error("compare failed"); });
  EXPECT_THROW(List->SetSortType(stBoth), std::runtime_error);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(List->Items()[2]->Index(), 2);
}

TEST_F(ListViewTest, ReportsColumnClicksAndDoubleClicks) {
  AddRows({"a"});
  // The widget is shown and exposed first, so header sections and row rectangles have real
  // geometry to click on.
  List->Handle()->resize(300, 200);
  List->Handle()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(List->Handle()));
  std::vector<int> clicked;
  int doubleClicks = 0;
  List->SetOnColumnClick([&](TComponent*, TListColumn* Column) { clicked.push_back(Column->Index()); });
  List->SetOnDblClick([&](TComponent*) { ++doubleClicks; });
  QHeaderView* header = List->View()->header();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 5, 5));
  QRect row = List->View()->visualRect(List->View()->model()->index(0, 0));
  QTest::mouseClick(List->View()->viewport(), Qt::LeftButton, {}, row.center());
  QTest::mouseDClick(List->View()->viewport(), Qt::LeftButton, {}, row.center());
  // Clicking 5 pixels into header section 1 reports column 1 and nothing else; the row click
  // selects the row and the double click is counted once.
  EXPECT_EQ(clicked, std::vector<int>{1});
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_EQ(List->Selected(), List->Items()[0]);
}

// The view is cut so that one row is only partly shown: a partly visible row is enough when
// asked for, otherwise the list scrolls until the whole row is in view.
TEST_F(ListViewTest, MakeVisibleScrollsPartlyOrEntirely) {
  AddRows({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t"});
  QTreeView* view = List->View();
  List->Handle()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(List->Handle()));
  int rowHeight = view->visualRect(view->model()->index(0, 0)).height();
  ASSERT_GT(rowHeight, 0);
  for (int pass = 0; pass < 2; ++pass) {
    // The target height is five whole rows and half of the sixth, so row 5 is cut at the bottom;
    // the second pass computes the frame again from the sizes left by the first resize.
    view->resize(400, view->height() - view->viewport()->height() + rowHeight * 5 + rowHeight / 2);
    ProcessEvents();
  }
  QModelIndex cut = view->model()->index(5, 0);
  // Both assertions hold only if row 5 begins inside the viewport and ends below it.
  ASSERT_LT(view->visualRect(cut).top(), view->viewport()->height());
  ASSERT_GT(view->visualRect(cut).bottom(), view->viewport()->height());
  // With partial visibility allowed, row 5 already shows in part, so the scroll bar stays at 0;
  // without it the list scrolls until the row's bottom is inside the viewport.
  List->Items()[5]->MakeVisible(true);
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
  List->Items()[5]->MakeVisible(false);
  EXPECT_LE(view->visualRect(cut).bottom(), view->viewport()->height());
  EXPECT_GE(view->visualRect(cut).top(), 0);
  // Row 19 is wholly out of view, so even with partial visibility allowed it is scrolled in until
  // its bottom edge fits.
  List->Items()[19]->MakeVisible(true);
  EXPECT_LE(view->visualRect(view->model()->index(19, 0)).bottom(), view->viewport()->height());
}

// A dialog with an edit box and two buttons, answered by the test through the modal hook.
class DialogFormTest : public TUiTest {
protected:
  // The form sizes itself to its controls, with a 12-pixel border kept around them;
  // DialogFormTest.SizesItselfToItsControlsAndFollowsTheTabOrder traces the numbers.
  void SetUp() override {
    TUiTest::SetUp();
    Form = std::make_unique<TDialogForm>(nullptr);
    Form->SetBorderStyle(bsDialog);
    Form->SetBorderWidth(12);
    Form->SetAutoSize(true);
    Edit = new TEdit(Form.get());
    Edit->SetBounds(64, 4, 160, 20);
    // Tab orders Cancel 0, Edit 1, OK 2, so Cancel is first though it was created last.
    Edit->SetTabOrder(1);
    Ok = new TButton(Form.get());
    Ok->SetBounds(0, 40, 75, 25);
    Ok->SetDefault(true);
    Ok->SetModalResult(mrOk);
    Ok->SetTabOrder(2);
    Ok->SetOnClick([this](TComponent*) { ++OkClicks; });
    Cancel = new TButton(Form.get());
    Cancel->SetBounds(87, 40, 75, 25);
    Cancel->SetCancel(true);
    Cancel->SetModalResult(mrCancel);
    Cancel->SetTabOrder(0);
    for (TControl* control : {static_cast<TControl*>(Edit), static_cast<TControl*>(Ok), static_cast<TControl*>(Cancel)})
      Form->InsertControl(control);
  }
  // The modal hook is set through a static call, so it is cleared here, before the form goes, to
  // keep it from reaching a later test.
  void TearDown() override {
    TDialogForm::SetShowModalHook(nullptr);
    Form.reset();
    TUiTest::TearDown();
  }

  std::unique_ptr<TDialogForm> Form;
  TEdit* Edit = nullptr;
  TButton* Ok = nullptr;
  TButton* Cancel = nullptr;
  int OkClicks = 0;
};

TEST_F(DialogFormTest, KeysButtonsAndTheCloseBoxGiveTheModalResult) {
  enum TWay : uint8_t { wyEnter, wyEsc, wyOkClick, wyClose, wyNothing, wyEscWithoutCancel };
  struct Row {
    const char* Name;
    TWay Way;
    bool OkEnabled;
    TModalResult Result;
    int OkClicks;
  };
  // Enter presses the default OK only while it is enabled, and Esc presses Cancel only while that
  // is enabled; whenever nothing closes the form, ShowModal still ends with mrCancel.
  const Row rows[] = {
      {"Enter", wyEnter, true, mrOk, 1},
      {"Enter with OK disabled", wyEnter, false, mrCancel, 0},
      {"Esc", wyEsc, true, mrCancel, 0},
      {"Esc without an enabled cancel button", wyEscWithoutCancel, true, mrCancel, 0},
      {"OK clicked", wyOkClick, true, mrOk, 1},
      {"close box", wyClose, true, mrCancel, 0},
      {"left open", wyNothing, true, mrCancel, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    OkClicks = 0;
    Ok->SetEnabled(r.OkEnabled);
    Cancel->SetEnabled(r.Way != wyEscWithoutCancel);
    bool stillOpen = false;
    // The hook runs while the form is shown modally: it waits for the window, focuses the edit,
    // sends one input, then records whether the form is still showing; after the hook returns with
    // the form open, ShowModal closes it and answers mrCancel.
    TDialogForm::SetShowModalHook([&](TDialogForm& shown) {
      EXPECT_TRUE(QTest::qWaitForWindowActive(shown.Handle()));
      Edit->SetFocus();
      switch (r.Way) {
        case wyEnter: QTest::keyClick(Edit->Handle(), Qt::Key_Return); break;
        case wyEsc:
        case wyEscWithoutCancel: QTest::keyClick(Edit->Handle(), Qt::Key_Escape); break;
        case wyOkClick: QTest::mouseClick(Ok->Handle(), Qt::LeftButton); break;
        case wyClose: shown.Handle()->close(); break;
        case wyNothing: break;
      }
      stillOpen = shown.Showing();
    });
    EXPECT_EQ(Form->ShowModal(), r.Result);
    EXPECT_EQ(Form->ModalResult(), r.Result);
    EXPECT_EQ(OkClicks, r.OkClicks);
    // The form stays open exactly in the three rows where nothing closes it: no input, Esc without
    // an enabled Cancel, and Enter with OK disabled.
    EXPECT_EQ(stillOpen, r.Way == wyNothing || r.Way == wyEscWithoutCancel || !r.OkEnabled);
    EXPECT_FALSE(Form->Showing());
  }
}

TEST_F(DialogFormTest, SizesItselfToItsControlsAndFollowsTheTabOrder) {
  Form->SetCaption("标题"_gbk);
  TDialogForm::SetShowModalHook([&](TDialogForm& shown) {
    // Trace: the widest control is the edit, 64 + 160 = 224, and the lowest are the buttons, 40 +
    // 25 = 65; the 12-pixel border on each side gives a window of 248 by 89, and puts the edit at
    // 64 + 12, 4 + 12. Equal minimum and maximum size keep the user from resizing it.
    EXPECT_EQ(shown.ClientSize(), QSize(224, 65));
    EXPECT_EQ(shown.Handle()->size(), QSize(248, 89));
    EXPECT_EQ(shown.Handle()->minimumSize(), shown.Handle()->maximumSize());
    EXPECT_EQ(Edit->Handle()->mapTo(shown.Handle(), QPoint(0, 0)), QPoint(76, 16));
    EXPECT_EQ(shown.Handle()->windowTitle(), QStringLiteral("标题"));
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.Handle()));
    // Cancel, with tab order 0, holds the focus first; each Tab moves on to Edit, OK, and then
    // wraps round to Cancel.
    EXPECT_TRUE(Cancel->Focused());
    for (TControl* next : {static_cast<TControl*>(Edit), static_cast<TControl*>(Ok), static_cast<TControl*>(Cancel)}) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      EXPECT_TRUE(next->Focused());
    }
    // Setting the modal result inside the hook closes the form, and ShowModal returns that result.
    shown.SetModalResult(mrOk);
  });
  EXPECT_EQ(Form->ShowModal(), mrOk);
}

TEST_F(DialogFormTest, WithoutADisplayOrHookTheFormCountsAsCancelled) {
  // With no hook set and no display to show on, ShowModal returns mrCancel and leaves the form
  // hidden.
  EXPECT_EQ(Form->ShowModal(), mrCancel);
  EXPECT_FALSE(Form->Showing());
}

TEST_F(DialogFormTest, EditBoxReportsEveryChangeAsGbk) {
  std::vector<std::string> texts;
  // OnChange fires for each typed key and again for SetText, and Text() hands back GBK, so the set
  // text comes back byte for byte.
  Edit->SetOnChange([&](TComponent*) { texts.push_back(Edit->Text()); });
  QTest::keyClicks(Edit->Handle(), "ab");
  Edit->SetText("中"_gbk);
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "ab", "中"_gbk}));
}

}  // namespace
