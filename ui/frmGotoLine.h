#pragma once
// The go-to-line dialog: asks for a line number of the document, from 1 to its last line.

#include "DialogForm.h"
#include "StdCtrls.h"

class TGotoLineForm : public TDialogForm {
public:
  // Offers the lines 1 to lineCount, starting at Line.
  TGotoLineForm(TComponent* AOwner, int lineCount, int Line);

  int Line() const { return seLine->Value(); }

  TLabel* Label1 = nullptr;
  TSpinEdit* seLine = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
};

// Shows the dialog for a document of lineCount lines, starting at Line; true with the chosen
// line in Line when the user confirmed.
bool ShowGotoLineDialog(int lineCount, int& Line);
