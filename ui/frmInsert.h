#pragma once
// The insert-code dialog: the script language's built-in classes with their methods and
// properties, as the script kernel lists them, to be searched, sorted and picked from. The
// kernel is asked once per run (the main window's list, which its completion uses too, or the
// dialog's own when the window has none); the one dialog (InsertForm) lives until the program
// ends, so its list, search text, sort order and selection survive from one use to the next.
//
// Sort state: the list view's tag holds the column sorted by last, each column's tag its
// direction (0 ascending, 1 descending).

#include <cstdint>
#include <string>
#include <string_view>

#include "BuiltinList.h"
#include "DialogForm.h"
#include "ListView.h"
#include "StdCtrls.h"

class TInsertForm : public TDialogForm {
public:
  // Loaded: the list read before, which the dialog shows; without one it asks the kernel.
  explicit TInsertForm(TComponent* AOwner, const TBuiltins* loaded = nullptr);
  ~TInsertForm() override;

  // Handlers.
  void FormCreate(TComponent* Sender);
  void lvAppxColumnClick(TComponent* Sender, TListColumn* Column);
  void lvAppxCompare(TComponent* Sender, TListItem* item1, TListItem* item2, intptr_t Data, int& compare);
  void lvAppxSelectItem(TComponent* Sender, TListItem* Item, bool Selected);
  void lvAppxDblClick(TComponent* Sender);
  void eFindChange(TComponent* Sender);

  // Fills the list from the kernel's list of built-ins.
  void LoadBuiltins();
  void FillList(const TBuiltins& list);
  // Adds the return value and the member text of a member's signature to Item's sub-items.
  void SplitSignature(TListItem* Item, std::string_view signature);
  // True when the search text occurs in any of the row's four texts (ASCII letters folded).
  bool ItemMatches(TListItem* Item) const;

  // Components.
  TListView* lvAppx = nullptr;
  TLabel* Label1 = nullptr;
  TEdit* eFind = nullptr;
  TButton* btnNext = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;

private:
  void CreateComponents();
  void CreateList();

  std::string FFindText;
  const TBuiltins* FLoaded;
};

// The one dialog, made at its first use with the application as owner; null before then.
extern TInsertForm* InsertForm;

// Shows the dialog; true when the user confirmed a row, whose member text is then in Text.
// Loaded: the list of built-ins read before (used when the dialog is made).
bool ShowInsertDialog(std::string& Text, const TBuiltins* loaded = nullptr);
