// The memo editor's aids on Scintilla's own features: the caret's line, brackets, indenting,
// folding, zoom, wrapping, tabs, line comments, the completion list, call tips, the context
// menu and dropped files.

#include <QImage>
#include <QWheelEvent>
#include <Qsci/qsciscintillabase.h>
#include <algorithm>
#include <climits>

#include "CodePage.h"
#include "Forms.h"
#include "Menus.h"
#include "SynEdit.h"

using Sci = QsciScintillaBase;

namespace {

constexpr int FoldMargin = 2;
constexpr int FoldMarginWidth = 14;  // pixels at 96 dots per inch
constexpr char CompletionSeparator = '\n';
constexpr char CompletionImageMark = '\x1E';
constexpr int CompletionImageSize = 16;
constexpr int CompletionRowsShown = 12;

bool IsBracket(char C) { return C == '(' || C == ')' || C == '[' || C == ']' || C == '{' || C == '}'; }

char PartnerOf(char C) {
  switch (C) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    default: return '{';
  }
}

bool IsBlank(char C) { return C == ' ' || C == '\t'; }

bool IsBlankText(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char C) { return IsBlank(C) || C == '\r' || C == '\n'; });
}

std::string_view BlanksTrimmedRight(std::string_view Text) {
  while (!Text.empty() && (IsBlank(Text.back()) || Text.back() == '\r' || Text.back() == '\n')) Text.remove_suffix(1);
  return Text;
}

std::string_view BlanksTrimmedLeft(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  return Text;
}

// The fold margin's markers: boxes with a plus or a minus, joined by lines.
struct TFoldMarker {
  int Number;
  int Symbol;
};
constexpr TFoldMarker FoldMarkers[] = {
    {Sci::SC_MARKNUM_FOLDEROPEN, Sci::SC_MARK_BOXMINUS},
    {Sci::SC_MARKNUM_FOLDER, Sci::SC_MARK_BOXPLUS},
    {Sci::SC_MARKNUM_FOLDERSUB, Sci::SC_MARK_VLINE},
    {Sci::SC_MARKNUM_FOLDERTAIL, Sci::SC_MARK_LCORNER},
    {Sci::SC_MARKNUM_FOLDEREND, Sci::SC_MARK_BOXPLUSCONNECTED},
    {Sci::SC_MARKNUM_FOLDEROPENMID, Sci::SC_MARK_BOXMINUSCONNECTED},
    {Sci::SC_MARKNUM_FOLDERMIDTAIL, Sci::SC_MARK_TCORNER},
};

// The level a line's successor starts at is kept in the upper half of the line's fold level,
// as Scintilla's own lexers keep it.
constexpr int NextLevelShift = 16;

}  // namespace

// ---- set-up ----

void TSynEdit::SetupAids() {
  Send(Sci::SCI_SETCARETLINEVISIBLEALWAYS, 1);
  Send(Sci::SCI_SETTABINDENTS, 1);
  Send(Sci::SCI_SETBACKSPACEUNINDENTS, 1);
  Send(Sci::SCI_SETWRAPVISUALFLAGS, Sci::SC_WRAPVISUALFLAG_END);
  Send(Sci::SCI_AUTOCSETSEPARATOR, static_cast<unsigned char>(CompletionSeparator));
  Send(Sci::SCI_AUTOCSETTYPESEPARATOR, static_cast<unsigned char>(CompletionImageMark));
  Send(Sci::SCI_AUTOCSETORDER, Sci::SC_ORDER_CUSTOM);
  Send(Sci::SCI_AUTOCSETIGNORECASE, 1);
  Send(Sci::SCI_AUTOCSETMAXHEIGHT, CompletionRowsShown);
  Send(Sci::SCI_AUTOCSETCANCELATSTART, 0);
  Send(Sci::SCI_RGBAIMAGESETWIDTH, CompletionImageSize);
  Send(Sci::SCI_RGBAIMAGESETHEIGHT, CompletionImageSize);
  for (const TFoldMarker& Marker : FoldMarkers)
    Send(Sci::SCI_MARKERDEFINE, static_cast<unsigned long>(Marker.Number), Marker.Symbol);
  Send(Sci::SCI_SETAUTOMATICFOLD, Sci::SC_AUTOMATICFOLD_SHOW | Sci::SC_AUTOMATICFOLD_CLICK | Sci::SC_AUTOMATICFOLD_CHANGE);
  Send(Sci::SCI_SETFOLDFLAGS, Sci::SC_FOLDFLAG_LINEAFTER_CONTRACTED);
  SetFoldColors(RgbColor(128, 128, 128), RgbColor(255, 255, 255));
  SetupFoldMargin();
}

void TSynEdit::SetupFoldMargin() {
  int Dpi = Widget()->logicalDpiX() > 0 ? Widget()->logicalDpiX() : 96;
  Send(Sci::SCI_SETMARGINTYPEN, FoldMargin, Sci::SC_MARGIN_SYMBOL);
  Send(Sci::SCI_SETMARGINMASKN, FoldMargin, static_cast<long>(Sci::SC_MASK_FOLDERS));
  Send(Sci::SCI_SETMARGINSENSITIVEN, FoldMargin, 1);
  Send(Sci::SCI_SETMARGINWIDTHN, FoldMargin, FCodeFolding ? FoldMarginWidth * Dpi / 96 : 0);
}

// ---- colours ----

void TSynEdit::SetColor(TColor Value) {
  FColor = Value;
  SetupStyles();
}

void TSynEdit::SetFontColor(TColor Value) {
  FFontColor = Value;
  SetupStyles();
}

void TSynEdit::SetForegroundMap(TColorMap Value) {
  FForegroundMap = std::move(Value);
  SetupStyles();
}

void TSynEdit::SetActiveLineColor(TColor Value) {
  FActiveLineColor = Value;
  if (Value != clNone) Send(Sci::SCI_SETCARETLINEBACK, Value);
  UpdateActiveLine();
}

// clNone gives the selection the component's own colour back.
void TSynEdit::SetSelectionColor(TColor Value) { Send(Sci::SCI_SETSELBACK, Value != clNone, Value != clNone ? Value : 0); }

void TSynEdit::SetFoldColors(TColor Foreground, TColor Background) {
  for (const TFoldMarker& Marker : FoldMarkers) {
    Send(Sci::SCI_MARKERSETFORE, static_cast<unsigned long>(Marker.Number), Background);
    Send(Sci::SCI_MARKERSETBACK, static_cast<unsigned long>(Marker.Number), Foreground);
  }
}

// The line in special colours keeps them: the caret's line background would cover them.
void TSynEdit::UpdateActiveLine() {
  int CaretLine = CaretY() - 1;
  bool Special = std::find(FMarkedLines.begin(), FMarkedLines.end(), CaretLine) != FMarkedLines.end();
  bool Show = FActiveLineColor != clNone && !Special;
  if ((Send(Sci::SCI_GETCARETLINEVISIBLE) != 0) != Show) Send(Sci::SCI_SETCARETLINEVISIBLE, Show);
}

// ---- brackets ----

void TSynEdit::SetBracketHighlight(bool Value) {
  FBracketHighlight = Value;
  UpdateBrackets();
}

long TSynEdit::BracketBesideCaret(bool& Before) const {
  long Pos = Send(Sci::SCI_GETCURRENTPOS);
  Before = Pos > 0 && IsBracket(static_cast<char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(Pos - 1))));
  if (Before) return Pos - 1;
  return IsBracket(static_cast<char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(Pos)))) ? Pos : -1;
}

// Brackets are ASCII, so the UTF-8 text is read byte by byte; only brackets of the first one's
// style count. Text not styled yet counts as code, as Scintilla's own matching has it.
long TSynEdit::MatchingBracket(long Pos) const {
  char Bracket = static_cast<char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(Pos)));
  if (!IsBracket(Bracket)) return -1;
  if (Pos >= Send(Sci::SCI_GETENDSTYLED)) Send(Sci::SCI_COLOURISE, static_cast<unsigned long>(Send(Sci::SCI_GETENDSTYLED)), Pos + 1);
  char Partner = PartnerOf(Bracket);
  bool Forward = Bracket == '(' || Bracket == '[' || Bracket == '{';
  long Length = Send(Sci::SCI_GETLENGTH);
  long From = Forward ? Pos + 1 : std::max(0L, Pos - MaxBracketDistance);
  long To = Forward ? std::min(Length, Pos + 1 + MaxBracketDistance) : Pos;
  std::string_view Text = TextRange(From, To);
  long EndStyled = Send(Sci::SCI_GETENDSTYLED);
  long Style = Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(Pos));
  int Depth = 1;
  for (long I = 0, N = static_cast<long>(Text.size()); I < N; ++I) {
    long At = Forward ? From + I : To - 1 - I;
    char C = Text[static_cast<size_t>(At - From)];
    if (C != Bracket && C != Partner) continue;
    if (At < EndStyled && Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(At)) != Style) continue;
    Depth += C == Bracket ? 1 : -1;
    if (Depth == 0) return At;
  }
  return -1;
}

void TSynEdit::UpdateBrackets() {
  long A = -1, B = -1;
  bool Before = false;
  long Pos = FBracketHighlight ? BracketBesideCaret(Before) : -1;
  if (Pos >= 0) {
    A = Pos;
    B = MatchingBracket(Pos);
  }
  if (A == FBracketA && B == FBracketB) return;
  FBracketA = A;
  FBracketB = B;
  if (A >= 0 && B < 0)
    Send(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(A));
  else
    Send(Sci::SCI_BRACEHIGHLIGHT, static_cast<unsigned long>(A), B);
}

bool TSynEdit::GotoMatchingBracket() {
  bool Before = false;
  long Pos = BracketBesideCaret(Before);
  long Partner = Pos >= 0 ? MatchingBracket(Pos) : -1;
  if (Partner < 0) return false;
  Send(Sci::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(Partner))));
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Before ? Partner + 1 : Partner));
  StatusChanged(scAll);
  return true;
}

// ---- typing: indents ----

void TSynEdit::CharAdded(int Char) {
  if (FAutoIndent && Char == '\n') IndentNewLine();
  if (FAutoIndent && Char == '}') IndentClosingBrace();
  TCharAddedEvent Handler = FOnCharAdded;
  if (Handler) CallGuarded(this, [&] { Handler(this, Char); });
}

int TSynEdit::IndentOfLine(int Line) const { return static_cast<int>(Send(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(Line))); }

int TSynEdit::IndentSize() const {
  long Indent = Send(Sci::SCI_GETINDENT);
  return static_cast<int>(Indent > 0 ? Indent : Send(Sci::SCI_GETTABWIDTH));
}

// The new line (the caret's) takes the indent of the line above, one level more after "{".
// Text carried down by the Enter keeps its words and loses its leading blanks.
void TSynEdit::IndentNewLine() {
  int Line = CaretY() - 1;
  if (Line == 0) return;
  bool Opens = BlanksTrimmedRight(Utf8Line(Line - 1)).ends_with('{');
  int Indent = IndentOfLine(Line - 1);
  bool ClosesAfter = BlanksTrimmedLeft(Utf8Line(Line)).starts_with('}');
  Send(Sci::SCI_SETLINEINDENTATION, static_cast<unsigned long>(Line), Indent + (Opens ? IndentSize() : 0));
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(Line))));
  if (Opens && ClosesAfter) {
    SendText(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(Send(Sci::SCI_GETCURRENTPOS)), "\r\n");
    Send(Sci::SCI_SETLINEINDENTATION, static_cast<unsigned long>(Line + 1), Indent);
  }
  StatusChanged(scAll);
}

// Only a "}" that is the first thing on its line moves, to the indent of its partner's line.
void TSynEdit::IndentClosingBrace() {
  long Pos = Send(Sci::SCI_GETCURRENTPOS);
  int Line = CaretY() - 1;
  long Start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  if (!IsBlankText(TextRange(Start, Pos - 1))) return;
  long Partner = MatchingBracket(Pos - 1);
  if (Partner < 0) return;
  int Indent = IndentOfLine(static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(Partner))));
  if (Indent == IndentOfLine(Line)) return;
  Send(Sci::SCI_SETLINEINDENTATION, static_cast<unsigned long>(Line), Indent);
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(Line)) + 1));
  StatusChanged(scAll);
}

// ---- folding ----

void TSynEdit::SetCodeFolding(bool Value) {
  if (FCodeFolding == Value) return;
  FCodeFolding = Value;
  if (!Value) Send(Sci::SCI_FOLDALL, Sci::SC_FOLDACTION_EXPAND);
  SetupFoldMargin();
  Restyle();
}

// A line never styled with folding (level 0 above) is followed by the base level.
int TSynEdit::LevelAfter(int Line) const {
  int Next = static_cast<int>(Send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(Line))) >> NextLevelShift;
  return Next > 0 ? Next : Sci::SC_FOLDLEVELBASE;
}

// Sets the line's level (Level, where it starts) and moves Level on to where the next line
// starts; a line that opens a block is its header.
void TSynEdit::SetFoldLevel(int Line, int& Level, int Change) {
  int Next = std::clamp(Level + Change, static_cast<int>(Sci::SC_FOLDLEVELBASE), static_cast<int>(Sci::SC_FOLDLEVELNUMBERMASK));
  int Value = Level | (Next > Level ? Sci::SC_FOLDLEVELHEADERFLAG : 0) | (Next << NextLevelShift);
  if (Send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(Line)) != Value) Send(Sci::SCI_SETFOLDLEVEL, static_cast<unsigned long>(Line), Value);
  Level = Next;
}

// ---- zoom, wrap and tabs ----

int TSynEdit::Zoom() const { return static_cast<int>(Send(Sci::SCI_GETZOOM)); }

void TSynEdit::SetZoom(int Value) { Send(Sci::SCI_SETZOOM, static_cast<unsigned long>(std::clamp(Value, MinZoom, MaxZoom))); }

void TSynEdit::ZoomChanged() {
  UpdateGutter();
  TNotifyEvent Handler = FOnZoom;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

void TSynEdit::WheelZoom(int Steps) { SetZoom(Zoom() + Steps); }

bool TSynEdit::WordWrap() const { return Send(Sci::SCI_GETWRAPMODE) != Sci::SC_WRAP_NONE; }

void TSynEdit::SetWordWrap(bool Value) { Send(Sci::SCI_SETWRAPMODE, Value ? Sci::SC_WRAP_WORD : Sci::SC_WRAP_NONE); }

int TSynEdit::TabWidth() const { return static_cast<int>(Send(Sci::SCI_GETTABWIDTH)); }

void TSynEdit::SetTabWidth(int Value) {
  Send(Sci::SCI_SETTABWIDTH, static_cast<unsigned long>(std::clamp(Value, 1, 16)));
  Send(Sci::SCI_SETINDENT, 0);
}

bool TSynEdit::TabsToSpaces() const { return Send(Sci::SCI_GETUSETABS) == 0; }

void TSynEdit::SetTabsToSpaces(bool Value) { Send(Sci::SCI_SETUSETABS, !Value); }

// ---- lines ----

void TSynEdit::ToggleLineComment(std::string_view Marker) {
  if (Marker.empty()) return;
  long SelStart = Send(Sci::SCI_GETSELECTIONSTART), SelEnd = Send(Sci::SCI_GETSELECTIONEND);
  int First = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(SelStart)));
  int Last = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(SelEnd)));
  if (Last > First && SelEnd == Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Last))) --Last;
  std::string Utf8Marker = DecodeOrRaise(Marker);
  bool AnyText = false, AllMarked = true;
  int Column = INT_MAX;
  for (int Line = First; Line <= Last; ++Line) {
    std::string Text = Utf8Line(Line);
    if (IsBlankText(Text)) continue;
    AnyText = true;
    Column = std::min(Column, IndentOfLine(Line));
    AllMarked = AllMarked && BlanksTrimmedLeft(Text).starts_with(Utf8Marker);
  }
  if (!AnyText) Column = IndentOfLine(First), AllMarked = false;
  std::string Insert = Utf8Marker + " ";
  Send(Sci::SCI_BEGINUNDOACTION);
  for (int Line = Last; Line >= First; --Line) {
    std::string Text = Utf8Line(Line);
    if (AnyText && IsBlankText(Text)) continue;
    if (AllMarked) {
      long At = Send(Sci::SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(Line));
      std::string_view After = BlanksTrimmedLeft(Text).substr(Utf8Marker.size());
      long Length = static_cast<long>(Utf8Marker.size()) + (After.starts_with(' ') ? 1 : 0);
      Send(Sci::SCI_DELETERANGE, static_cast<unsigned long>(At), Length);
    } else {
      long At = Send(Sci::SCI_FINDCOLUMN, static_cast<unsigned long>(Line), Column);
      SendText(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(At), Insert.c_str());
    }
  }
  Send(Sci::SCI_ENDUNDOACTION);
  StatusChanged(scAll);
}

void TSynEdit::GotoLine(int Line) {
  int Target = std::clamp(Line - 1, 0, static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  Send(Sci::SCI_ENSUREVISIBLE, static_cast<unsigned long>(Target));
  long Shown = Send(Sci::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(Target));
  long Top = Send(Sci::SCI_GETFIRSTVISIBLELINE), Height = Send(Sci::SCI_LINESONSCREEN);
  Send(Sci::SCI_GOTOLINE, static_cast<unsigned long>(Target));
  if (Shown < Top || Shown >= Top + Height) Send(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(0L, Shown - Height / 2)));
  StatusChanged(scAll);
}

// ---- completion list and call tips ----

void TSynEdit::ShowCompletionList(int TypedLength, const std::vector<TSynCompletionRow>& Rows) {
  std::string List;
  for (const TSynCompletionRow& Row : Rows) {
    std::string Word;
    if (!TryAnsiToUtf8(Row.Word, Word) || Word.empty() || Word.find(CompletionSeparator) != std::string::npos) continue;
    if (!List.empty()) List += CompletionSeparator;
    List += Word;
    if (Row.Image >= 0) List += CompletionImageMark + std::to_string(Row.Image);
  }
  if (List.empty()) return CloseCompletion();
  SendText(Sci::SCI_AUTOCSHOW, static_cast<unsigned long>(std::max(TypedLength, 0)), List.c_str());
}

bool TSynEdit::CompletionShowing() const { return Send(Sci::SCI_AUTOCACTIVE) != 0; }

void TSynEdit::CloseCompletion() { Send(Sci::SCI_AUTOCCANCEL); }

// Drawn at the screen's scale, so that the pictures stay sharp on a display of twice the density.
// QScintilla's list takes the picture as a QImage object (its own overload passes the object's
// address), not as raw pixels: raw pixels would be read as an image object.
void TSynEdit::RegisterCompletionImage(int Image, const std::function<void(QPainter&)>& Paint) {
  qreal Scale = std::max<qreal>(1, Widget()->devicePixelRatioF());
  int Size = qRound(CompletionImageSize * Scale);
  QImage Picture(Size, Size, QImage::Format_RGBA8888);
  Picture.fill(Qt::transparent);
  {
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.scale(Scale, Scale);
    Paint(Painter);
  }
  Picture.setDevicePixelRatio(Scale);
  Send(Sci::SCI_RGBAIMAGESETWIDTH, static_cast<unsigned long>(Size));
  Send(Sci::SCI_RGBAIMAGESETHEIGHT, static_cast<unsigned long>(Size));
  Widget()->SendScintilla(Sci::SCI_REGISTERRGBAIMAGE, static_cast<unsigned long>(Image), Picture);
}

void TSynEdit::ShowCallTip(std::string_view Gbk, int Column) {
  std::string Utf8;
  if (!TryAnsiToUtf8(Gbk, Utf8)) return;
  int Line = CaretY() - 1;
  long Start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  long At = Start + static_cast<long>(TGbkCodec::Utf8Offset(Utf8Line(Line), static_cast<size_t>(std::max(CaretX() - 1 - Column, 0))));
  SendText(Sci::SCI_CALLTIPSHOW, static_cast<unsigned long>(At), Utf8.c_str());
}

bool TSynEdit::CallTipShowing() const { return Send(Sci::SCI_CALLTIPACTIVE) != 0; }

void TSynEdit::CloseCallTip() { Send(Sci::SCI_CALLTIPCANCEL); }

// ---- context menu and dropped files ----

void TSynEdit::ContextMenu(const QPoint& GlobalPos) {
  if (FPopupMenu) FPopupMenu->Popup(GlobalPos.x(), GlobalPos.y());
}

bool TSynEdit::FilesDropped(const std::vector<std::string>& Files) {
  TDropFilesEvent Handler = FOnDropFiles;
  if (!Handler || Files.empty()) return false;
  CallGuarded(this, [&] { Handler(this, Files); });
  return true;
}
