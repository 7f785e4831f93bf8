#pragma once
// Printing an editor's text, on a printer chosen in the print dialog or into a PDF file. The
// text keeps its highlighter's colours (on white paper; the colours of a dark editor are turned
// light-for-dark) and its line numbers, and every page carries the title and its number at the
// top.
//
// Tests answer the print dialog through SetDialogHook instead of a person.

#include <functional>
#include <string>

#include "Classes.h"

class QPrinter;
class TSynEdit;

class TSynEditPrint : public TComponent {
public:
  explicit TSynEditPrint(TComponent* AOwner) : TComponent(AOwner) {}

  TSynEdit* SynEdit() const { return FSynEdit; }
  void SetSynEdit(TSynEdit* Value) { FSynEdit = Value; }
  // The title at the top of every page (GBK).
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value) { FTitle = std::move(Value); }

  // Shows the print dialog and prints the whole text; false when the dialog was cancelled or
  // nothing could be printed. Without a display and without a hook the dialog counts as
  // cancelled.
  bool Print();
  // Writes the pages into a PDF file (path in the file system's encoding), replacing it; false
  // when it could not be written.
  bool PrintToPdf(const std::string& FileName);

  // Answers the print dialog in place of a person: may set up the printer, answers whether to
  // print. An empty hook restores the real dialog.
  using TDialogHook = std::function<bool(QPrinter& printer)>;
  static void SetDialogHook(TDialogHook hook);

private:
  template <typename TPrinter>
  bool PrintOn(TPrinter& printer);

  TSynEdit* FSynEdit = nullptr;
  std::string FTitle;
};
