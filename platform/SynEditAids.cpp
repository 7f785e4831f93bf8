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

// Index of the Scintilla margin that holds the fold boxes; SetupFoldMargin makes it a clickable
// symbol margin that shows only the fold markers.
constexpr int FoldMargin = 2;
// SetupFoldMargin scales this by the screen's dots per inch: at 144 dpi the margin is 14 * 144 /
// 96 = 21 pixels wide.
constexpr int FoldMarginWidth = 14;  // pixels at 96 dots per inch
// Separates the words in the one string the list is shown from, so ShowCompletionList drops any
// word that contains it.
constexpr char CompletionSeparator = '\n';
// Put between a word and its picture number, so a row with word "print" and Image 3 goes into the
// list as "print", this byte, "3".
constexpr char CompletionImageMark = '\x1E';
constexpr int CompletionImageSize = 16;
// Rows visible at once before the list scrolls.
constexpr int CompletionRowsShown = 12;

bool IsBracket(char c) { return c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}'; }

// Callers pass only characters IsBracket accepts, so the default case stands for "}".
char PartnerOf(char c) {
  switch (c) {
    case '(': return ')';
    case ')': return '(';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    default: return '{';
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Empty text counts as blank, which IndentClosingBrace relies on when the "}" is the first byte of
// its line.
bool IsBlankText(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return IsBlank(c) || c == '\r' || c == '\n'; });
}

// Line ends are trimmed too, so IndentNewLine sees the last visible character of a line read with
// its CR LF.
std::string_view BlanksTrimmedRight(std::string_view Text) {
  while (!Text.empty() && (IsBlank(Text.back()) || Text.back() == '\r' || Text.back() == '\n')) Text.remove_suffix(1);
  return Text;
}

// Only spaces and tabs go; a line end stays.
std::string_view BlanksTrimmedLeft(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  return Text;
}

// The fold margin's markers: boxes with a plus or a minus, joined by lines.
struct TFoldMarker {
  int Number;
  int Symbol;
};
// Seven markers, each paired with the Scintilla marker number it draws; SetupAids defines them and
// SetFoldColors colours all of them alike.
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
  // The caret's line background stays drawn while the editor has no focus.
  Send(Sci::SCI_SETCARETLINEVISIBLEALWAYS, 1);
  Send(Sci::SCI_SETTABINDENTS, 1);
  Send(Sci::SCI_SETBACKSPACEUNINDENTS, 1);
  Send(Sci::SCI_SETWRAPVISUALFLAGS, Sci::SC_WRAPVISUALFLAG_END);
  // Both separators must match the constants ShowCompletionList builds its string with.
  Send(Sci::SCI_AUTOCSETSEPARATOR, static_cast<unsigned char>(CompletionSeparator));
  Send(Sci::SCI_AUTOCSETTYPESEPARATOR, static_cast<unsigned char>(CompletionImageMark));
  // Custom order keeps the rows in the order the caller gave them instead of sorting them.
  Send(Sci::SCI_AUTOCSETORDER, Sci::SC_ORDER_CUSTOM);
  Send(Sci::SCI_AUTOCSETIGNORECASE, 1);
  Send(Sci::SCI_AUTOCSETMAXHEIGHT, CompletionRowsShown);
  // The list stays open when backspacing reaches the start of the typed word.
  Send(Sci::SCI_AUTOCSETCANCELATSTART, 0);
  Send(Sci::SCI_RGBAIMAGESETWIDTH, CompletionImageSize);
  Send(Sci::SCI_RGBAIMAGESETHEIGHT, CompletionImageSize);
  for (const TFoldMarker& marker : FoldMarkers)
    Send(Sci::SCI_MARKERDEFINE, static_cast<unsigned long>(marker.Number), marker.Symbol);
  // Scintilla itself unfolds lines that are revealed, handles clicks on the fold boxes and reacts
  // to changed levels, so this file has no click handler of its own.
  Send(Sci::SCI_SETAUTOMATICFOLD, Sci::SC_AUTOMATICFOLD_SHOW | Sci::SC_AUTOMATICFOLD_CLICK | Sci::SC_AUTOMATICFOLD_CHANGE);
  Send(Sci::SCI_SETFOLDFLAGS, Sci::SC_FOLDFLAG_LINEAFTER_CONTRACTED);
  SetFoldColors(RgbColor(128, 128, 128), RgbColor(255, 255, 255));
  SetupFoldMargin();
}

void TSynEdit::SetupFoldMargin() {
  // A zero or negative reported dpi falls back to 96, which leaves FoldMarginWidth unscaled.
  int dpi = Widget()->logicalDpiX() > 0 ? Widget()->logicalDpiX() : 96;
  Send(Sci::SCI_SETMARGINTYPEN, FoldMargin, Sci::SC_MARGIN_SYMBOL);
  Send(Sci::SCI_SETMARGINMASKN, FoldMargin, static_cast<long>(Sci::SC_MASK_FOLDERS));
  Send(Sci::SCI_SETMARGINSENSITIVEN, FoldMargin, 1);
  // Width 0 hides the margin while folding is off.
  Send(Sci::SCI_SETMARGINWIDTHN, FoldMargin, FCodeFolding ? FoldMarginWidth * dpi / 96 : 0);
}

// ---- colours ----

void TSynEdit::SetColor(TColor Value) {
  FColor = Value;
  // The colour reaches Scintilla only through SetupStyles.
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
  // clNone is never sent as a colour; UpdateActiveLine hides the caret's line instead.
  if (Value != clNone) Send(Sci::SCI_SETCARETLINEBACK, Value);
  UpdateActiveLine();
}

// clNone gives the selection the component's own colour back.
void TSynEdit::SetSelectionColor(TColor Value) { Send(Sci::SCI_SETSELBACK, Value != clNone, Value != clNone ? Value : 0); }

void TSynEdit::SetFoldColors(TColor foreground, TColor background) {
  for (const TFoldMarker& marker : FoldMarkers) {
    // Scintilla's fore colour takes background and its back colour takes foreground, so the
    // defaults from SetupAids give white fore and grey back.
    Send(Sci::SCI_MARKERSETFORE, static_cast<unsigned long>(marker.Number), background);
    Send(Sci::SCI_MARKERSETBACK, static_cast<unsigned long>(marker.Number), foreground);
  }
}

// The line in special colours keeps them: the caret's line background would cover them.
void TSynEdit::UpdateActiveLine() {
  // CaretY is 1-based while FMarkedLines holds 0-based lines.
  int caretLine = CaretY() - 1;
  bool special = std::find(FMarkedLines.begin(), FMarkedLines.end(), caretLine) != FMarkedLines.end();
  bool show = FActiveLineColor != clNone && !special;
  // The message is sent only when visibility really changes.
  if ((Send(Sci::SCI_GETCARETLINEVISIBLE) != 0) != show) Send(Sci::SCI_SETCARETLINEVISIBLE, show);
}

// ---- brackets ----

void TSynEdit::SetBracketHighlight(bool Value) {
  FBracketHighlight = Value;
  UpdateBrackets();
}

long TSynEdit::BracketBesideCaret(bool& before) const {
  // The bracket before the caret wins: in "()" with the caret between them, "(" at 0 is chosen and
  // before is true. At the end of the text the character read is 0, which is no bracket.
  long pos = Send(Sci::SCI_GETCURRENTPOS);
  before = pos > 0 && IsBracket(static_cast<char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(pos - 1))));
  if (before) return pos - 1;
  return IsBracket(static_cast<char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(pos)))) ? pos : -1;
}

// Brackets are ASCII, so the UTF-8 text is read byte by byte; only brackets of the first one's
// style count. Text not styled yet counts as code, as Scintilla's own matching has it.
long TSynEdit::MatchingBracket(long Pos) const {
  char bracket = static_cast<char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(Pos)));
  if (!IsBracket(bracket)) return -1;
  // The text up to the bracket is styled first, so the bracket's own style is known before others
  // are compared with it.
  if (Pos >= Send(Sci::SCI_GETENDSTYLED)) Send(Sci::SCI_COLOURISE, static_cast<unsigned long>(Send(Sci::SCI_GETENDSTYLED)), Pos + 1);
  char partner = PartnerOf(bracket);
  bool forward = bracket == '(' || bracket == '[' || bracket == '{';
  long length = Send(Sci::SCI_GETLENGTH);
  // The search window lies after the bracket going forward and before it going backward. For
  // example, a ")" at 10 searches from 0 up to 10.
  long from = forward ? Pos + 1 : std::max(0L, Pos - MaxBracketDistance);
  long to = forward ? std::min(length, Pos + 1 + MaxBracketDistance) : Pos;
  std::string_view text = TextRange(from, to);
  // Read after the colourising above; positions at or past it have no style yet and always count.
  long endStyled = Send(Sci::SCI_GETENDSTYLED);
  long style = Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(Pos));
  // Depth 1 is the bracket itself: every further copy of it adds one and every partner removes
  // one, so depth 0 is the partner.
  int depth = 1;
  for (long i = 0, n = static_cast<long>(text.size()); i < n; ++i) {
    // Backward the scan runs from to - 1 down to from.
    long at = forward ? from + i : to - 1 - i;
    char c = text[static_cast<size_t>(at - from)];
    if (c != bracket && c != partner) continue;
    if (at < endStyled && Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(at)) != style) continue;
    depth += c == bracket ? 1 : -1;
    if (depth == 0) return at;
  }
  return -1;
}

void TSynEdit::UpdateBrackets() {
  long a = -1, b = -1;
  bool before = false;
  long pos = FBracketHighlight ? BracketBesideCaret(before) : -1;
  if (pos >= 0) {
    a = pos;
    b = MatchingBracket(pos);
  }
  // Scintilla is told nothing while the pair is unchanged, so moving the caret within plain text
  // sends no messages.
  if (a == FBracketA && b == FBracketB) return;
  FBracketA = a;
  FBracketB = b;
  // A bracket without a partner is shown as bad; with no bracket, a and b are both -1, and that
  // highlight call clears the old highlighting.
  if (a >= 0 && b < 0)
    Send(Sci::SCI_BRACEBADLIGHT, static_cast<unsigned long>(a));
  else
    Send(Sci::SCI_BRACEHIGHLIGHT, static_cast<unsigned long>(a), b);
}

bool TSynEdit::GotoMatchingBracket() {
  bool before = false;
  long pos = BracketBesideCaret(before);
  long partner = pos >= 0 ? MatchingBracket(pos) : -1;
  if (partner < 0) return false;
  // The partner's line is unfolded and scrolled to following Scintilla's visibility policy.
  Send(Sci::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(partner))));
  // For "(a)" with the caret at 3, after ")", the partner is at 0 and the caret goes to 1, behind
  // the "(".
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(before ? partner + 1 : partner));
  StatusChanged(scAll);
  return true;
}

// ---- typing: indents ----

void TSynEdit::CharAdded(int ch) {
  // Enter inserts CR LF, so the character reported for a new line is "\n".
  if (FAutoIndent && ch == '\n') IndentNewLine();
  if (FAutoIndent && ch == '}') IndentClosingBrace();
  // The handler is copied first, so a handler that replaces FOnCharAdded does not destroy the
  // function it is running in.
  TCharAddedEvent handler = FOnCharAdded;
  if (handler) CallGuarded(this, [&] { handler(this, ch); });
}

// Scintilla counts the indent in columns, a tab taking the tab width.
int TSynEdit::IndentOfLine(int Line) const { return static_cast<int>(Send(Sci::SCI_GETLINEINDENTATION, static_cast<unsigned long>(Line))); }

int TSynEdit::IndentSize() const {
  long indent = Send(Sci::SCI_GETINDENT);
  // An indent of 0 means one level is the tab width, which SetTabWidth always arranges.
  return static_cast<int>(indent > 0 ? indent : Send(Sci::SCI_GETTABWIDTH));
}

// The new line (the caret's) takes the indent of the line above, one level more after "{".
// Text carried down by the Enter keeps its words and loses its leading blanks.
void TSynEdit::IndentNewLine() {
  int line = CaretY() - 1;
  // The first line has no line above to copy from.
  if (line == 0) return;
  bool opens = BlanksTrimmedRight(Utf8Line(line - 1)).ends_with('{');
  int indent = IndentOfLine(line - 1);
  // The text the Enter carried down begins with "}", as in "if {|}".
  bool closesAfter = BlanksTrimmedLeft(Utf8Line(line)).starts_with('}');
  // For example, a line above indented 4 that ends in "{", with a tab width of 4, gives the new
  // line an indent of 8.
  Send(Sci::SCI_SETLINEINDENTATION, static_cast<unsigned long>(line), indent + (opens ? IndentSize() : 0));
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(line))));
  if (opens && closesAfter) {
    // Inserting at the caret leaves the caret on the middle line, and the "}" moves to a line
    // below at the "{" line's indent: "if {", an indented empty line, then "}".
    SendText(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(Send(Sci::SCI_GETCURRENTPOS)), "\r\n");
    Send(Sci::SCI_SETLINEINDENTATION, static_cast<unsigned long>(line + 1), indent);
  }
  StatusChanged(scAll);
}

// Only a "}" that is the first thing on its line moves, to the indent of its partner's line.
void TSynEdit::IndentClosingBrace() {
  // The "}" was just typed, so it sits at pos - 1.
  long pos = Send(Sci::SCI_GETCURRENTPOS);
  int line = CaretY() - 1;
  long start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  // Anything but blanks before the "}" leaves the line as it is.
  if (!IsBlankText(TextRange(start, pos - 1))) return;
  long partner = MatchingBracket(pos - 1);
  if (partner < 0) return;
  int indent = IndentOfLine(static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(partner))));
  if (indent == IndentOfLine(line)) return;
  Send(Sci::SCI_SETLINEINDENTATION, static_cast<unsigned long>(line), indent);
  // The "}" now stands at the indent position, so the caret goes back to just after it.
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(line)) + 1));
  StatusChanged(scAll);
}

// ---- folding ----

void TSynEdit::SetCodeFolding(bool Value) {
  if (FCodeFolding == Value) return;
  FCodeFolding = Value;
  // Everything is unfolded first, or lines would stay hidden with no margin left to open them.
  if (!Value) Send(Sci::SCI_FOLDALL, Sci::SC_FOLDACTION_EXPAND);
  SetupFoldMargin();
  Restyle();
}

// A line never styled with folding (level 0 above) is followed by the base level.
int TSynEdit::LevelAfter(int Line) const {
  // The upper half holds the next line's starting level, which SetFoldLevel writes; 0 there means
  // the line was never given one.
  int next = static_cast<int>(Send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(Line))) >> NextLevelShift;
  return next > 0 ? next : Sci::SC_FOLDLEVELBASE;
}

// Sets the line's level (Level, where it starts) and moves Level on to where the next line
// starts; a line that opens a block is its header.
void TSynEdit::SetFoldLevel(int Line, int& Level, int change) {
  // The level stays between base and the largest number Scintilla takes, so a surplus "}" cannot
  // drop below base.
  int next = std::clamp(Level + change, static_cast<int>(Sci::SC_FOLDLEVELBASE), static_cast<int>(Sci::SC_FOLDLEVELNUMBERMASK));
  // From base, change +1 gives next = base + 1, so this line is a header; the next line starts
  // there, and change -1 on it gives base again without the flag.
  int value = Level | (next > Level ? Sci::SC_FOLDLEVELHEADERFLAG : 0) | (next << NextLevelShift);
  // Lines whose level is unchanged send Scintilla nothing.
  if (Send(Sci::SCI_GETFOLDLEVEL, static_cast<unsigned long>(Line)) != value) Send(Sci::SCI_SETFOLDLEVEL, static_cast<unsigned long>(Line), value);
  Level = next;
}

// ---- zoom, wrap and tabs ----

int TSynEdit::Zoom() const { return static_cast<int>(Send(Sci::SCI_GETZOOM)); }

// Out-of-range values are clamped, so wheel steps past MaxZoom just stay at MaxZoom.
void TSynEdit::SetZoom(int Value) { Send(Sci::SCI_SETZOOM, static_cast<unsigned long>(std::clamp(Value, MinZoom, MaxZoom))); }

void TSynEdit::ZoomChanged() {
  // The gutter's width depends on the zoomed font, so it is worked out again first.
  UpdateGutter();
  TNotifyEvent handler = FOnZoom;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

void TSynEdit::WheelZoom(int steps) { SetZoom(Zoom() + steps); }

bool TSynEdit::WordWrap() const { return Send(Sci::SCI_GETWRAPMODE) != Sci::SC_WRAP_NONE; }

void TSynEdit::SetWordWrap(bool Value) { Send(Sci::SCI_SETWRAPMODE, Value ? Sci::SC_WRAP_WORD : Sci::SC_WRAP_NONE); }

int TSynEdit::TabWidth() const { return static_cast<int>(Send(Sci::SCI_GETTABWIDTH)); }

void TSynEdit::SetTabWidth(int Value) {
  // Widths outside 1 to 16 are clamped.
  Send(Sci::SCI_SETTABWIDTH, static_cast<unsigned long>(std::clamp(Value, 1, 16)));
  // Indent 0 makes one indent level follow the tab width (see IndentSize).
  Send(Sci::SCI_SETINDENT, 0);
}

// Scintilla's "use tabs" flag is the inverse of TabsToSpaces.
bool TSynEdit::TabsToSpaces() const { return Send(Sci::SCI_GETUSETABS) == 0; }

void TSynEdit::SetTabsToSpaces(bool Value) { Send(Sci::SCI_SETUSETABS, !Value); }

// ---- lines ----

void TSynEdit::ToggleLineComment(std::string_view marker) {
  // An empty marker changes nothing.
  if (marker.empty()) return;
  long selStart = Send(Sci::SCI_GETSELECTIONSTART), selEnd = Send(Sci::SCI_GETSELECTIONEND);
  int first = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(selStart)));
  int last = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(selEnd)));
  if (last > first && selEnd == Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(last))) --last;
  // The marker is converted to UTF-8 before the undo step opens, so a marker that fails to convert
  // raises before any line changes.
  std::string utf8Marker = DecodeOrRaise(marker);
  bool anyText = false, allMarked = true;
  // INT_MAX stays only when every line is blank, which the line below then handles.
  int column = INT_MAX;
  for (int line = first; line <= last; ++line) {
    std::string text = Utf8Line(line);
    if (IsBlankText(text)) continue;
    anyText = true;
    column = std::min(column, IndentOfLine(line));
    allMarked = allMarked && BlanksTrimmedLeft(text).starts_with(utf8Marker);
  }
  // When every line is blank, all of them are marked, at the first line's indent.
  if (!anyText) column = IndentOfLine(first), allMarked = false;
  std::string insert = utf8Marker + " ";
  Send(Sci::SCI_BEGINUNDOACTION);
  for (int line = last; line >= first; --line) {
    std::string text = Utf8Line(line);
    if (anyText && IsBlankText(text)) continue;
    if (allMarked) {
      long at = Send(Sci::SCI_GETLINEINDENTPOSITION, static_cast<unsigned long>(line));
      std::string_view after = BlanksTrimmedLeft(text).substr(utf8Marker.size());
      // "  // x" loses the "// " after its indent (3 bytes); "//x" loses just the 2 marker bytes.
      long length = static_cast<long>(utf8Marker.size()) + (after.starts_with(' ') ? 1 : 0);
      Send(Sci::SCI_DELETERANGE, static_cast<unsigned long>(at), length);
    } else {
      // Every non-blank line is indented at least column, so this position falls within its
      // leading blanks, or at its start.
      long at = Send(Sci::SCI_FINDCOLUMN, static_cast<unsigned long>(line), column);
      SendText(Sci::SCI_INSERTTEXT, static_cast<unsigned long>(at), insert.c_str());
    }
  }
  Send(Sci::SCI_ENDUNDOACTION);
  StatusChanged(scAll);
}

void TSynEdit::GotoLine(int Line) {
  // Out-of-range numbers land on the first or last line.
  int target = std::clamp(Line - 1, 0, static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  Send(Sci::SCI_ENSUREVISIBLE, static_cast<unsigned long>(target));
  // The display line counts folded and wrapped lines as shown, which is what the window's top line
  // is measured in.
  long shown = Send(Sci::SCI_VISIBLEFROMDOCLINE, static_cast<unsigned long>(target));
  long top = Send(Sci::SCI_GETFIRSTVISIBLELINE), height = Send(Sci::SCI_LINESONSCREEN);
  Send(Sci::SCI_GOTOLINE, static_cast<unsigned long>(target));
  // The line is centred only if it was off screen before the move: shown 100 with 30 lines on
  // screen makes 85 the top line.
  if (shown < top || shown >= top + height) Send(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(0L, shown - height / 2)));
  StatusChanged(scAll);
}

// ---- completion list and call tips ----

void TSynEdit::ShowCompletionList(int typedLength, const std::vector<TSynCompletionRow>& rows) {
  std::string list;
  for (const TSynCompletionRow& row : rows) {
    std::string word;
    // Rows whose word does not convert, converts to nothing, or contains the separator are left
    // out, and the list goes on without them.
    if (!TryAnsiToUtf8(row.Word, word) || word.empty() || word.find(CompletionSeparator) != std::string::npos) continue;
    if (!list.empty()) list += CompletionSeparator;
    list += word;
    if (row.Image >= 0) list += CompletionImageMark + std::to_string(row.Image);
  }
  // With no row left, any list already open is closed.
  if (list.empty()) return CloseCompletion();
  SendText(Sci::SCI_AUTOCSHOW, static_cast<unsigned long>(std::max(typedLength, 0)), list.c_str());
}

bool TSynEdit::CompletionShowing() const { return Send(Sci::SCI_AUTOCACTIVE) != 0; }

void TSynEdit::CloseCompletion() { Send(Sci::SCI_AUTOCCANCEL); }

// Drawn at the screen's scale, so that the pictures stay sharp on a display of twice the density.
// QScintilla's list takes the picture as a QImage object (its own overload passes the object's
// address), not as raw pixels: raw pixels would be read as an image object.
void TSynEdit::RegisterCompletionImage(int image, const std::function<void(QPainter&)>& paint) {
  // The scale never goes below 1, so a display reporting less still gets 16-pixel pictures.
  qreal scale = std::max<qreal>(1, Widget()->devicePixelRatioF());
  // At a ratio of 2 the picture is 32 pixels square.
  int size = qRound(CompletionImageSize * scale);
  QImage picture(size, size, QImage::Format_RGBA8888);
  picture.fill(Qt::transparent);
  {
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    paint(painter);
  }
  // With the ratio set, the picture still takes 16 logical pixels in the list.
  picture.setDevicePixelRatio(scale);
  // The image size Scintilla expects is set to the real pixel size right before registering,
  // overriding the 16 from SetupAids.
  Send(Sci::SCI_RGBAIMAGESETWIDTH, static_cast<unsigned long>(size));
  Send(Sci::SCI_RGBAIMAGESETHEIGHT, static_cast<unsigned long>(size));
  Widget()->SendScintilla(Sci::SCI_REGISTERRGBAIMAGE, static_cast<unsigned long>(image), picture);
}

void TSynEdit::ShowCallTip(std::string_view gbk, int Column) {
  std::string utf8;
  // A tip that does not convert is not shown.
  if (!TryAnsiToUtf8(gbk, utf8)) return;
  int line = CaretY() - 1;
  long start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  // The offset counted in GBK bytes is turned into the line's UTF-8 offset: CaretX 10 with Column
  // 4 places the tip 5 GBK bytes into the line; a Column past the line start clamps to 0.
  long at = start + static_cast<long>(TGbkCodec::Utf8Offset(Utf8Line(line), static_cast<size_t>(std::max(CaretX() - 1 - Column, 0))));
  SendText(Sci::SCI_CALLTIPSHOW, static_cast<unsigned long>(at), utf8.c_str());
}

bool TSynEdit::CallTipShowing() const { return Send(Sci::SCI_CALLTIPACTIVE) != 0; }

void TSynEdit::CloseCallTip() { Send(Sci::SCI_CALLTIPCANCEL); }

// ---- context menu and dropped files ----

void TSynEdit::ContextMenu(const QPoint& globalPos) {
  // Without a menu, the right click does nothing.
  if (FPopupMenu) FPopupMenu->Popup(globalPos.x(), globalPos.y());
}

bool TSynEdit::FilesDropped(const std::vector<std::string>& files) {
  TDropFilesEvent handler = FOnDropFiles;
  // False lets the caller treat the drop as usual, as text.
  if (!handler || files.empty()) return false;
  CallGuarded(this, [&] { handler(this, files); });
  return true;
}
