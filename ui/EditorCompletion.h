#pragma once
// The editor's completion and call tips: shows in the editor what the completion model offers at
// the caret. The list comes on Ctrl+Space (Execute) and, unless switched off, by itself after
// three letters of a word and after "." or "::" in script code (not in comments, strings or the
// page text of a server page); a "(" after a known function shows its call tip, a ")" closes it.
//
// The names the document declares are scanned from the text around the caret (at most
// ScanLines lines each way) when the list or a tip needs them and the text changed since the
// last scan, so that a keystroke in a very large file costs no more than in a small one.

#include <vector>

#include "Classes.h"
#include "CompletionModel.h"

class TSynEdit;
class TSynHighlighterAttributes;

class TEditorCompletion : public TComponent {
public:
  static constexpr int ScanLines = 3000;
  static constexpr size_t AutoPrefixLength = 3;

  TEditorCompletion(TComponent* AOwner, TSynEdit* editor);

  TCompletionModel& Model() { return FModel; }
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool Value) { FAutoPopup = Value; }
  // A server page: only its script blocks declare names.
  void SetServerPage(bool Value);
  // Attributes of the text where no list comes by itself (comments, strings, page text).
  void SetQuietAttributes(std::vector<const TSynHighlighterAttributes*> Value) { FQuiet = std::move(Value); }

  // The list for the word at the caret, also when none of it is typed yet.
  void Execute();
  // The editor's character-added event.
  void CharAdded(int ch);

  // The context at the caret, with the declarations scanned afresh when the text changed.
  TCompletionContext ContextAtCaret(int bytesBefore = 0);

private:
  void Show(bool explicitly);
  void ShowCallTip();
  bool InCode(int Column);
  void RegisterImages();

  TSynEdit* FEditor;
  TCompletionModel FModel;
  bool FAutoPopup = true;
  bool FServerPage = false;
  std::vector<const TSynHighlighterAttributes*> FQuiet;
  uint64_t FScannedChange = UINT64_MAX;  // the editor's change count at the last scan
  int FScanFirstLine = -1;
  size_t FScanLineStart = 0;             // where the caret's line began in the scanned text
};
