#pragma once
// The settings dialog: how the editor indents (tab width, spaces or tabs) and which of its aids
// are on. The window keeps the settings between runs.

#include "DialogForm.h"
#include "StdCtrls.h"

// The editor's settings, as the dialog shows and the window keeps them. The defaults are the
// aids that peer editors have on.
struct TEditorOptions {
  int TabWidth = 4;
  bool TabsToSpaces = true;
  bool ActiveLine = true;
  bool BracketHighlight = true;
  bool AutoIndent = true;
  bool CodeFolding = true;
  bool AutoCompletion = true;  // the list comes by itself while typing, not only on Ctrl+Space
  friend bool operator==(const TEditorOptions&, const TEditorOptions&) = default;
};

class TOptionsForm : public TDialogForm {
public:
  TOptionsForm(TComponent* AOwner, const TEditorOptions& options);

  // The options as the controls show them.
  TEditorOptions Options() const;

  TLabel* Label1 = nullptr;
  TSpinEdit* seTabWidth = nullptr;
  TCheckBox* cbTabsToSpaces = nullptr;
  TCheckBox* cbActiveLine = nullptr;
  TCheckBox* cbBracketHighlight = nullptr;
  TCheckBox* cbAutoIndent = nullptr;
  TCheckBox* cbCodeFolding = nullptr;
  TCheckBox* cbAutoCompletion = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
};

// Shows the dialog; true with the changed options in Options when the user confirmed.
bool ShowOptionsDialog(TEditorOptions& options);
