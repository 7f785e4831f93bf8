#include "EditorCompletion.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "SynEdit.h"
#include "synOvrel.h"

namespace {

bool IsWordByte(int C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_'; }

// The list's pictures, one per kind of word.
int ImageOf(TCompletionKind Kind) { return static_cast<int>(Kind); }

void DrawKeyword(QPainter& P) {
  P.setPen(QColor(40, 60, 120));
  P.setBrush(QColor(90, 120, 200));
  P.drawRoundedRect(QRectF(2.5, 4.5, 11, 7), 2, 2);
  P.setPen(QPen(Qt::white, 1.2));
  P.drawLine(QPointF(5, 8), QPointF(11, 8));
}

void DrawClass(QPainter& P) {
  P.setPen(QColor(150, 80, 0));
  P.setBrush(QColor(240, 160, 40));
  P.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(14.5, 8), QPointF(8, 14.5), QPointF(1.5, 8)}));
}

void DrawFunction(QPainter& P) {
  P.setPen(QColor(90, 30, 120));
  P.setBrush(QColor(160, 90, 210));
  QPainterPath Cube;
  Cube.moveTo(8, 1.5);
  Cube.lineTo(14, 4.5);
  Cube.lineTo(14, 11.5);
  Cube.lineTo(8, 14.5);
  Cube.lineTo(2, 11.5);
  Cube.lineTo(2, 4.5);
  Cube.closeSubpath();
  P.drawPath(Cube);
  P.drawLine(QPointF(2, 4.5), QPointF(8, 7.5));
  P.drawLine(QPointF(14, 4.5), QPointF(8, 7.5));
  P.drawLine(QPointF(8, 7.5), QPointF(8, 14.5));
}

void DrawConstant(QPainter& P) {
  P.setPen(QPen(QColor(0, 120, 110), 1.5));
  P.setBrush(QColor(170, 230, 220));
  P.drawRect(QRectF(2.5, 2.5, 11, 11));
  P.drawLine(QPointF(5.5, 6.5), QPointF(10.5, 6.5));
  P.drawLine(QPointF(5.5, 9.5), QPointF(10.5, 9.5));
}

void DrawVariable(QPainter& P) {
  P.setPen(QColor(20, 90, 150));
  P.setBrush(QColor(80, 160, 230));
  P.drawEllipse(QRectF(3, 3, 10, 10));
}

}  // namespace

TEditorCompletion::TEditorCompletion(TComponent* AOwner, TSynEdit* Editor) : TComponent(AOwner), FEditor(Editor) {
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
  FScannedChange = UINT64_MAX;
}

void TEditorCompletion::Execute() { Show(true); }

void TEditorCompletion::CharAdded(int Char) {
  if (Char == '(') return ShowCallTip();
  if (Char == ')') {
    if (FEditor->CallTipShowing()) FEditor->CloseCallTip();
    return;
  }
  if (!FAutoPopup) return;
  bool Member = Char == '.' || (Char == ':' && FEditor->CaretX() > 2 && FEditor->Lines(FEditor->CaretY() - 1)[static_cast<size_t>(FEditor->CaretX() - 3)] == ':');
  if (Member || IsWordByte(Char)) Show(false);
}

// The declarations of the lines around the caret; the caret's offset in that text tells which
// class body holds it and which declaration of a name is the nearest.
TCompletionContext TEditorCompletion::ContextAtCaret(int BytesBefore) {
  int CaretLine = FEditor->CaretY() - 1;
  int First = std::max(0, CaretLine - ScanLines);
  if (FEditor->ChangeCount() != FScannedChange || First != FScanFirstLine) {
    std::string Text = FEditor->LinesText(First, CaretLine + ScanLines);
    FScanLineStart = 0;
    for (int Line = First; Line < CaretLine; ++Line) {
      size_t Break = Text.find('\n', FScanLineStart);
      FScanLineStart = Break == std::string::npos ? Text.size() : Break + 1;
    }
    FModel.SetDeclarations(ScanDeclarations(Text, FServerPage, [this](std::string_view Word) { return FModel.IsKeyword(Word); }));
    FScannedChange = FEditor->ChangeCount();
    FScanFirstLine = First;
  }
  std::string Line = FEditor->Lines(CaretLine);
  size_t Column = std::min(Line.size(), static_cast<size_t>(std::max(FEditor->CaretX() - 1 - BytesBefore, 0)));
  return FModel.ContextAt(std::string_view(Line).substr(0, Column), FScanLineStart + Column);
}

// True when the byte at the caret's line and the 1-based Column is script code.
bool TEditorCompletion::InCode(int Column) {
  if (Column < 1) return true;
  const TSynHighlighterAttributes* Attribute = FEditor->HighlighterAttriAt(Column, FEditor->CaretY());
  return std::find(FQuiet.begin(), FQuiet.end(), Attribute) == FQuiet.end();
}

// By itself the list comes only in code, after "." or "::" or once a word has three letters, and
// not for a word that is already whole.
void TEditorCompletion::Show(bool Explicit) {
  TCompletionContext Context = ContextAtCaret();
  int WordStart = FEditor->CaretX() - static_cast<int>(Context.Prefix.size());
  if (!Explicit) {
    if (Context.Place == cpWord && Context.Prefix.size() < AutoPrefixLength) return FEditor->CloseCompletion();
    if (!InCode(Context.Place == cpWord ? WordStart : WordStart - 1)) return FEditor->CloseCompletion();
  }
  std::vector<TCompletionItem> Items = FModel.Items(Context);
  bool Whole = Items.size() == 1 && Items.front().Word == Context.Prefix;
  if (Items.empty() || (!Explicit && Whole)) return FEditor->CloseCompletion();
  std::vector<TSynCompletionRow> Rows;
  Rows.reserve(Items.size());
  for (const TCompletionItem& Item : Items) Rows.push_back({Item.Word, ImageOf(Item.Kind)});
  FEditor->ShowCompletionList(static_cast<int>(Context.Prefix.size()), Rows);
}

// The "(" just typed follows the name of the call.
void TEditorCompletion::ShowCallTip() {
  TCompletionContext Context = ContextAtCaret(1);
  if (Context.Prefix.empty() || !InCode(FEditor->CaretX() - 1)) return;
  std::string Tip = FModel.CallTip(Context);
  if (!Tip.empty()) FEditor->ShowCallTip(Tip, static_cast<int>(Context.Prefix.size()) + 1);
}
