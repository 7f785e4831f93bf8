/*
 * Connects the completion model to the editor. A typed character or an explicit request leads to
 * Show or ShowCallTip, which build a context at the caret and pass the model's items or call tip
 * on to the editor. ContextAtCaret rescans declarations over a window of lines around the caret
 * only when the editor's change count or the window's first line differs from the last scan. It
 * also keeps where the caret's line begins in that text, so the caret maps to an offset in the
 * scanned declarations. Each completion kind's numeric value doubles as the index of the picture
 * the constructor registers for it.
 */
#include "EditorCompletion.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "SynEdit.h"
#include "synOvrel.h"

namespace {

// CharAdded uses this to tell whether a typed character continues a word and may bring the list up
// by itself.
bool IsWordByte(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The list's pictures, one per kind of word.
int ImageOf(TCompletionKind kind) { return static_cast<int>(kind); }

void DrawKeyword(QPainter& p) {
  p.setPen(QColor(40, 60, 120));
  p.setBrush(QColor(90, 120, 200));
  p.drawRoundedRect(QRectF(2.5, 4.5, 11, 7), 2, 2);
  p.setPen(QPen(Qt::white, 1.2));
  p.drawLine(QPointF(5, 8), QPointF(11, 8));
}

void DrawClass(QPainter& p) {
  p.setPen(QColor(150, 80, 0));
  p.setBrush(QColor(240, 160, 40));
  p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.5, 8), QPointF(8, 14.5), QPointF(1.5, 8)}));
}

void DrawFunction(QPainter& p) {
  p.setPen(QColor(90, 30, 120));
  p.setBrush(QColor(160, 90, 210));
  QPainterPath cube;
  cube.moveTo(8, 1.5);
  cube.lineTo(14, 4.5);
  cube.lineTo(14, 11.5);
  cube.lineTo(8, 14.5);
  cube.lineTo(2, 11.5);
  cube.lineTo(2, 4.5);
  cube.closeSubpath();
  p.drawPath(cube);
  p.drawLine(QPointF(2, 4.5), QPointF(8, 7.5));
  p.drawLine(QPointF(14, 4.5), QPointF(8, 7.5));
  p.drawLine(QPointF(8, 7.5), QPointF(8, 14.5));
}

void DrawConstant(QPainter& p) {
  p.setPen(QPen(QColor(0, 120, 110), 1.5));
  p.setBrush(QColor(170, 230, 220));
  p.drawRect(QRectF(2.5, 2.5, 11, 11));
  p.drawLine(QPointF(5.5, 6.5), QPointF(10.5, 6.5));
  p.drawLine(QPointF(5.5, 9.5), QPointF(10.5, 9.5));
}

void DrawVariable(QPainter& p) {
  p.setPen(QColor(20, 90, 150));
  p.setBrush(QColor(80, 160, 230));
  p.drawEllipse(QRectF(3, 3, 10, 10));
}

}  // namespace

TEditorCompletion::TEditorCompletion(TComponent* AOwner, TSynEdit* editor) : TComponent(AOwner), FEditor(editor) {
  RegisterImages();
}

void TEditorCompletion::RegisterImages() {
  FEditor->RegisterCompletionImage(ImageOf(ckKeyword), DrawKeyword);
  FEditor->RegisterCompletionImage(ImageOf(ckClass), DrawClass);
  FEditor->RegisterCompletionImage(ImageOf(ckFunction), DrawFunction);
  FEditor->RegisterCompletionImage(ImageOf(ckConstant), DrawConstant);
  FEditor->RegisterCompletionImage(ImageOf(ckVariable), DrawVariable);
}

void TEditorCompletion::SetServerPage(bool Value) {
  if (FServerPage == Value) return;
  FServerPage = Value;
  // This is the value the field starts with, so unless the editor's count happens to equal it, the
  // next ContextAtCaret rescans with the new page setting.
  FScannedChange = UINT64_MAX;
}

void TEditorCompletion::Execute() { Show(true); }

void TEditorCompletion::CharAdded(int ch) {
  if (ch == '(') return ShowCallTip();
  if (ch == ')') {
    if (FEditor->CallTipShowing()) FEditor->CloseCallTip();
    return;
  }
  if (!FAutoPopup) return;
  // CaretX is 1-based and stands after the typed ':', so index CaretX-3 is the byte before it: in
  // "a::" the caret is at 4 and index 1 holds ':'.
  bool member = ch == '.' || (ch == ':' && FEditor->CaretX() > 2 && FEditor->Lines(FEditor->CaretY() - 1)[static_cast<size_t>(FEditor->CaretX() - 3)] == ':');
  if (member || IsWordByte(ch)) Show(false);
}

// The declarations of the lines around the caret; the caret's offset in that text tells which
// class body holds it and which declaration of a name is the nearest.
TCompletionContext TEditorCompletion::ContextAtCaret(int bytesBefore) {
  int caretLine = FEditor->CaretY() - 1;
  int first = std::max(0, caretLine - ScanLines);
  // The window moves with the caret, so the text is scanned again when the caret crosses into a
  // new first line, even without any edit.
  if (FEditor->ChangeCount() != FScannedChange || first != FScanFirstLine) {
    std::string text = FEditor->LinesText(first, caretLine + ScanLines);
    FScanLineStart = 0;
    // Skips one newline per line before the caret's line: with first 0 and caretLine 5, five
    // newlines are passed; a short text leaves the start at its end.
    for (int line = first; line < caretLine; ++line) {
      size_t lineEnd = text.find('\n', FScanLineStart);
      FScanLineStart = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
    }
    FModel.SetDeclarations(ScanDeclarations(text, FServerPage, [this](std::string_view word) { return FModel.IsKeyword(word); }));
    FScannedChange = FEditor->ChangeCount();
    FScanFirstLine = first;
  }
  std::string line = FEditor->Lines(caretLine);
  // CaretX-1 is the caret's 0-based byte; bytesBefore drops bytes just typed (the "(" for call
  // tips), and the result is clamped to 0 and the line's length.
  size_t column = std::min(line.size(), static_cast<size_t>(std::max(FEditor->CaretX() - 1 - bytesBefore, 0)));
  return FModel.ContextAt(std::string_view(line).substr(0, column), FScanLineStart + column);
}

// True when the byte at the caret's line and the 1-based Column is script code.
bool TEditorCompletion::InCode(int Column) {
  // A column before the line's start, as for a "." typed first on a line, counts as code.
  if (Column < 1) return true;
  const TSynHighlighterAttributes* attribute = FEditor->HighlighterAttriAt(Column, FEditor->CaretY());
  return std::find(FQuiet.begin(), FQuiet.end(), attribute) == FQuiet.end();
}

// By itself the list comes only in code, after "." or "::" or once a word has three letters, and
// not for a word that is already whole.
void TEditorCompletion::Show(bool explicitly) {
  TCompletionContext context = ContextAtCaret();
  int wordStart = FEditor->CaretX() - static_cast<int>(context.Prefix.size());
  if (!explicitly) {
    if (context.Place == cpWord && context.Prefix.size() < AutoPrefixLength) return FEditor->CloseCompletion();
    // For a word the attribute of its first byte decides; after "." or "::" it is the byte just
    // before the prefix, the member sign itself.
    if (!InCode(context.Place == cpWord ? wordStart : wordStart - 1)) return FEditor->CloseCompletion();
  }
  std::vector<TCompletionItem> items = FModel.Items(context);
  // An explicit request still shows a word that is already complete; only the automatic popup
  // closes for it.
  bool whole = items.size() == 1 && items.front().Word == context.Prefix;
  if (items.empty() || (!explicitly && whole)) return FEditor->CloseCompletion();
  std::vector<TSynCompletionRow> rows;
  rows.reserve(items.size());
  for (const TCompletionItem& item : items) rows.push_back({item.Word, ImageOf(item.Kind)});
  FEditor->ShowCompletionList(static_cast<int>(context.Prefix.size()), rows);
}

// The "(" just typed follows the name of the call.
void TEditorCompletion::ShowCallTip() {
  // With one byte held back, the prefix is the name just before the "(".
  TCompletionContext context = ContextAtCaret(1);
  if (context.Prefix.empty() || !InCode(FEditor->CaretX() - 1)) return;
  std::string tip = FModel.CallTip(context);
  // The extent covers the name and the "(" that follows it.
  if (!tip.empty()) FEditor->ShowCallTip(tip, static_cast<int>(context.Prefix.size()) + 1);
}
