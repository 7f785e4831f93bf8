/*
 * An editor component built on a QScintilla widget. Callers exchange text in GBK while the widget
 * holds UTF-8, so every boundary converts: whole text, lines, selection and caret columns, which
 * are counted in GBK bytes. An inner widget subclass passes keys, mouse, wheel, context menu and
 * file drops to the owner, and calls StatusChanged right after input. Styling answers
 * SCN_STYLENEEDED by running the attached highlighter line by line, keeping each line's end range
 * in Scintilla's line state so later requests can resume. Special line colours come from an event
 * handler and are drawn with a marker and an indicator, and search and replace run through
 * Scintilla's target.
 */
#include "SynEdit.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <Qsci/qsciscintillabase.h>
#include <algorithm>
#include <cstring>

#include "CodePage.h"
#include "Forms.h"
#include "SysUtils.h"
#include "WinApi.h"

using Sci = QsciScintillaBase;

namespace {

// Defined as SC_MARK_BACKGROUND, so a marked line's whole background takes the special-line
// colour.
constexpr int ErrorMarker = 24;      // markers 25 to 31 belong to folding
// Set to INDIC_TEXTFORE, so a filled range recolours the text rather than drawing under it.
constexpr int ErrorIndicator = 8;    // the first indicator left to containers
// Bounds the styles buffer and the length of each SCI_SETSTYLINGEX call when a long file is styled
// at once.
constexpr int StyleLineBlock = 4096; // lines styled per Scintilla call

// Styles 32 to 39 are Scintilla's own (default, line numbers, ...); attributes skip them.
int StyleNumber(size_t attributeIndex) {
  // Style 0 stays for unstyled text, so attribute i gets style i + 1, and from STYLE_DEFAULT (32)
  // on it jumps by 8: attribute 30 gives 31, attribute 31 gives 40.
  int n = static_cast<int>(attributeIndex) + 1;
  return n < Sci::STYLE_DEFAULT ? n : n + 8;
}

// Scintilla sizes fonts in points; the forms give pixel heights.
long HundredthsOfPoint(const QWidget* widget, int pixelHeight) {
  int dpi = widget->logicalDpiY() > 0 ? widget->logicalDpiY() : 96;
  // 72 points per inch and 100 units per point, so 16 pixels at 96 dpi gives 16 * 7200 / 96 =
  // 1200, which is 12 pt; a reported dpi of 0 falls back to 96.
  return static_cast<long>(pixelHeight * 7200L / dpi);
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// The background of a highlighted bracket pair: the text's background turned a little green.
TColor BracketBackground(TColor back) {
  // Dark means the channel average is below 128.
  bool dark = RedOf(back) + GreenOf(back) + BlueOf(back) < 3 * 128;
  // On a dark text each channel is a quarter of the sum, keeping it dim; on a light one it is the
  // average. White gives (197, 242, 207) and black gives (35, 57, 40).
  auto mix = [dark](uint8_t c, uint8_t toward) { return static_cast<uint8_t>(dark ? (c + toward) / 4 : (c + toward) / 2); };
  return RgbColor(mix(RedOf(back), 140), mix(GreenOf(back), 230), mix(BlueOf(back), 160));
}

// The call tip's paper: pale yellow on a light text, a dark grey on a dark one.
TColor TipBackground(TColor back) {
  // Uses the same darkness test as BracketBackground, so the tip follows the text's light or dark
  // look.
  bool dark = RedOf(back) + GreenOf(back) + BlueOf(back) < 3 * 128;
  return dark ? RgbColor(60, 60, 52) : RgbColor(255, 255, 225);
}


// Line, 1-based column (GBK bytes) and offset of a bad byte, for messages.
std::string WhereInText(std::string_view gbk, size_t offset) {
  // Only the bytes before the bad one are scanned; the column is the byte distance from the last
  // line break before it.
  std::string_view before = gbk.substr(0, offset);
  size_t lineStart = before.find_last_of("\r\n");
  lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
  size_t line = 1;
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i] == '\n' || (before[i] == '\r' && (i + 1 >= gbk.size() || gbk[i + 1] != '\n'))) ++line;
  // The message is built as a QString and handed back as ANSI text, the form callers raise in
  // exceptions.
  QString text = QStringLiteral("第 %1 行第 %2 列（第 %3 字节）").arg(line).arg(offset - lineStart + 1).arg(offset + 1);
  return QStringToAnsi(text);
}

}  // namespace

// The QScintilla widget: claims the context-help key before Scintilla's own key handling, and
// reports what an input event changed as soon as it is handled (Scintilla itself reports caret
// and selection changes only when it paints).
class TSynEdit::TScintilla : public QsciScintillaBase {
public:
  // The owner deletes this widget in its own destructor, so the raw owner pointer is valid for
  // every event the widget receives.
  explicit TScintilla(TSynEdit* owner) : FOwner(owner) {}

protected:
  void keyPressEvent(QKeyEvent* event) override {
    bool handled = false;
    // The key and modifiers are combined into one int, the form FContextHelpKey is compared with.
    // A claimed key never reaches Scintilla, and nothing is reported for it.
    FOwner->KeyPressed(event->keyCombination().toCombined(), handled);
    if (handled) return event->accept();
    QsciScintillaBase::keyPressEvent(event);
    // Any key Scintilla handled may have moved the caret or changed the text, so every kind of
    // change is reported.
    FOwner->StatusChanged(scAll);
  }
  void inputMethodEvent(QInputMethodEvent* event) override {
    QsciScintillaBase::inputMethodEvent(event);
    FOwner->StatusChanged(scAll);
  }
  void mousePressEvent(QMouseEvent* event) override {
    QsciScintillaBase::mousePressEvent(event);
    FOwner->StatusChanged(scAll);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    QsciScintillaBase::mouseMoveEvent(event);
    // Only a drag with a button held can change the selection; plain hovering reports nothing.
    if (event->buttons() != Qt::NoButton) FOwner->StatusChanged(scAll);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QsciScintillaBase::mouseReleaseEvent(event);
    FOwner->StatusChanged(scAll);
  }
  // Ctrl and the wheel zoom, one step for each notch.
  void wheelEvent(QWheelEvent* event) override {
    // Without Ctrl the wheel scrolls as Scintilla does it.
    if (!(event->modifiers() & Qt::ControlModifier)) return QsciScintillaBase::wheelEvent(event);
    // Fine-grained wheels send parts of a notch (120 units), and the remainder is kept for the
    // next event. Two events of 60 make one step; -130 makes -1 step and leaves -10, since the
    // division truncates toward zero.
    FWheel += event->angleDelta().y();
    int steps = FWheel / 120;
    FWheel -= steps * 120;
    if (steps != 0) FOwner->WheelZoom(steps);
    event->accept();
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    // Scintilla's own popup is turned off in the constructor, so the owner shows its menu at the
    // screen position.
    FOwner->ContextMenu(event->globalPos());
    event->accept();
  }
  // Files go to the drop handler; text is dragged and dropped as Scintilla does it.
  void dragEnterEvent(QDragEnterEvent* event) override {
    // Accepting on enter and on move is what lets Qt deliver the later drop here.
    if (WantsFiles(event->mimeData())) return event->acceptProposedAction();
    QsciScintillaBase::dragEnterEvent(event);
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (WantsFiles(event->mimeData())) return event->acceptProposedAction();
    QsciScintillaBase::dragMoveEvent(event);
  }
  void dropEvent(QDropEvent* event) override {
    // When the handler returns false the drop falls through to Scintilla as ordinary dragged data.
    if (WantsFiles(event->mimeData()) && FOwner->FilesDropped(DroppedFiles(event->mimeData())))
      return event->acceptProposedAction();
    QsciScintillaBase::dropEvent(event);
  }

private:
  // Files are taken only while an OnDropFiles handler is set and the data carries at least one
  // file name.
  bool WantsFiles(const QMimeData* Data) const { return FOwner->FOnDropFiles && !DroppedFiles(Data).empty(); }

  TSynEdit* FOwner;
  // The part of the wheel angle not yet making a whole notch, carried between wheel events.
  int FWheel = 0;
};

// ---- TSynGutter ----

void TSynGutter::SetColor(TColor Value) {
  // Colour and font go into styles, so each such setter re-applies the styles; the size setters
  // below only recompute the margin width.
  FColor = Value;
  FEditor->SetupStyles();
}

void TSynGutter::SetFont(const QString& family, int pixelHeight) {
  FFontFamily = family;
  FFontHeight = pixelHeight;
  FEditor->SetupStyles();
}

void TSynGutter::SetAutoSize(bool Value) {
  FAutoSize = Value;
  FEditor->UpdateGutter();
}

void TSynGutter::SetLeftOffset(int Value) {
  FLeftOffset = Value;
  FEditor->UpdateGutter();
}

void TSynGutter::SetWidth(int Value) {
  FWidth = Value;
  FEditor->UpdateGutter();
}

void TSynGutter::SetShowLineNumbers(bool Value) {
  FShowLineNumbers = Value;
  FEditor->UpdateGutter();
}

// ---- TSynEdit: set-up ----

TSynEdit::TSynEdit(TComponent* AOwner)
    : TComponent(AOwner), FEdit(new TScintilla(this)), FGutter(this), FContextHelpKey(Qt::Key_F1) {
  // The widget works in UTF-8; the GBK conversion happens in this class's own methods.
  Send(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
  Send(Sci::SCI_SETEOLMODE, Sci::SC_EOL_CRLF);
  // Pasted line ends are turned into CRLF, the same ending new lines get.
  Send(Sci::SCI_SETPASTECONVERTENDINGS, 1);
  // Only insertions and deletions are notified, the two kinds Modified acts on.
  Send(Sci::SCI_SETMODEVENTMASK, Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT);
  Send(Sci::SCI_USEPOPUP, Sci::SC_POPUP_NEVER);
  // Margin 1 is hidden and margin 0 shows line numbers; its mask of 0 keeps every marker, the
  // error marker too, out of it.
  Send(Sci::SCI_SETMARGINWIDTHN, 1, 0);
  Send(Sci::SCI_SETMARGINTYPEN, 0, Sci::SC_MARGIN_NUMBER);
  Send(Sci::SCI_SETMARGINMASKN, 0, 0);
  // The horizontal scroll width starts at 1 pixel and grows to the widest line drawn.
  Send(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
  Send(Sci::SCI_SETSCROLLWIDTH, 1);
  Send(Sci::SCI_MARKERDEFINE, ErrorMarker, Sci::SC_MARK_BACKGROUND);
  Send(Sci::SCI_INDICSETSTYLE, ErrorIndicator, Sci::INDIC_TEXTFORE);
  // Styles are set before the gutter because UpdateGutter measures digits in the line-number style
  // that SetupStyles fills in.
  SetupAids();
  SetupStyles();
  UpdateGutter();
  // Of SCN_MODIFIED's arguments only the modification type and the number of lines added are used.
  QObject::connect(FEdit, &Sci::SCN_MODIFIED,
                   [this](int, int type, const char*, int, int linesAdded, int, int, int, int, int) {
                     Modified(type, linesAdded);
                   });
  QObject::connect(FEdit, &Sci::SCN_STYLENEEDED, [this](int position) { StyleNeeded(position); });
  QObject::connect(FEdit, &Sci::SCN_UPDATEUI, [this](int updated) { UpdateUi(updated); });
  QObject::connect(FEdit, &Sci::SCN_SAVEPOINTLEFT, [this] { StatusChanged(scModified); });
  QObject::connect(FEdit, &Sci::SCN_SAVEPOINTREACHED, [this] { StatusChanged(scModified); });
  QObject::connect(FEdit, &Sci::SCN_CHARADDED, [this](int ch) { CharAdded(ch); });
  QObject::connect(FEdit, &Sci::SCN_ZOOM, [this] { ZoomChanged(); });
}

TSynEdit::~TSynEdit() {
  // The highlighter is detached first so it stops calling back into an editor whose widget is
  // about to go.
  if (FHighlighter) FHighlighter->DetachEditor(this);
  delete FEdit.data();
}

QWidget* TSynEdit::Handle() const { return FEdit.data(); }

void TSynEdit::SetFocus() { FEdit->setFocus(); }

long TSynEdit::Send(unsigned Message, unsigned long wParam, long lParam) const {
  return FEdit->SendScintilla(Message, wParam, lParam);
}

long TSynEdit::SendText(unsigned Message, unsigned long wParam, const char* Text) const {
  return FEdit->SendScintilla(Message, wParam, Text);
}

QsciScintillaBase* TSynEdit::Widget() const { return FEdit.data(); }

// The view points into Scintilla's own buffer, so it is only good until the text next changes; an
// empty or reversed range gives an empty view.
std::string_view TSynEdit::TextRange(long start, long end) const {
  if (end <= start) return {};
  auto* p = reinterpret_cast<const char*>(Send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
  return std::string_view(p, static_cast<size_t>(end - start));
}

// Line is 0-based, and the text excludes the line break.
std::string TSynEdit::Utf8Line(int Line) const {
  long start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  return std::string(TextRange(start, Send(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Line))));
}

void TSynEdit::SetFont(const QString& family, int pixelHeight) {
  FFontFamily = family;
  FFontHeight = pixelHeight;
  SetupStyles();
  UpdateGutter();
}

void TSynEdit::SetScrollBars(bool horizontal, bool vertical) {
  Send(Sci::SCI_SETHSCROLLBAR, horizontal);
  Send(Sci::SCI_SETVSCROLLBAR, vertical);
}

void TSynEdit::SetBorder(bool visible) { FEdit->setFrameStyle(visible ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame); }

// ---- text ----

std::string TSynEdit::DecodeOrRaise(std::string_view gbk) const {
  std::string utf8;
  size_t bad = 0;
  // The exception carries the offset of the first byte that is not valid GBK, with a message
  // naming its line and column.
  if (!TGbkCodec::DecodeDocument(gbk, utf8, bad))
    throw ECodePageError(QStringToAnsi(QStringLiteral("文本的%1不是有效的 GBK 字符。").arg(AnsiToQString(WhereInText(gbk, bad)))), bad);
  return utf8;
}

std::string TSynEdit::Text() const {
  long length = Send(Sci::SCI_GETLENGTH);
  auto* p = reinterpret_cast<const char*>(Send(Sci::SCI_GETCHARACTERPOINTER));
  std::string gbk;
  size_t bad = 0;
  // The whole buffer is converted at once; a failure throws with the offset of the first bad UTF-8
  // byte.
  if (!TGbkCodec::Encode(std::string_view(p, static_cast<size_t>(length)), gbk, bad))
    throw ECodePageError(Format("The editor's text is not valid UTF-8 at byte %d", {static_cast<long long>(bad)}), bad);
  // A non-empty result always ends with a line break, CRLF being appended when the last line has
  // none; an empty text stays empty.
  if (!gbk.empty() && !IsLineBreak(gbk.back())) gbk += "\r\n";
  return gbk;
}

void TSynEdit::SetText(std::string_view gbk) { SetUtf8Text(DecodeOrRaise(gbk)); }

void TSynEdit::SetUtf8Text(const std::string& utf8) {
  // With undo collection off, loading cannot be undone. The undo buffer is then emptied and the
  // save point set, so the new text counts as unmodified.
  Send(Sci::SCI_SETUNDOCOLLECTION, 0);
  Send(Sci::SCI_CLEARALL);
  // Room for the whole text plus a little more is reserved before it is appended in one call.
  Send(Sci::SCI_ALLOCATE, utf8.size() + 4096);
  FEdit->SendScintilla(Sci::SCI_APPENDTEXT, utf8.size(), utf8.data());
  Send(Sci::SCI_SETUNDOCOLLECTION, 1);
  Send(Sci::SCI_EMPTYUNDOBUFFER);
  Send(Sci::SCI_SETSAVEPOINT);
  Send(Sci::SCI_GOTOPOS, 0);
  StatusChanged(scAll);
}

void TSynEdit::LoadFromFile(const std::string& FileName) { LoadFromBytes(ReadWholeFile(FileName, MaxFileSize), FileName); }

void TSynEdit::LoadFromBytes(std::string_view bytes, const std::string& FileName) {
  TTextFormat format = TTextFileCodec::Detect(bytes);
  std::string utf8;
  size_t bad = 0;
  // Any detected encoding other than GBK is decoded as UTF-8.
  bool utf8File = format.Encoding != teGbk;
  if (utf8File ? !TTextFileCodec::DecodeUtf8Document(bytes, utf8, bad) : !TGbkCodec::DecodeDocument(bytes, utf8, bad)) {
    QString message = QStringLiteral("文件 \"%1\" 的%2不是有效的 %3 字符，文件没有打开，也没有改动。")
                          .arg(PathToQString(FileName), AnsiToQString(WhereInText(bytes, bad)),
                               utf8File ? QStringLiteral("UTF-8") : QStringLiteral("GBK"));
    // The throw comes before SetUtf8Text, so on bad input the text and FFileFormat both stay as
    // they were.
    throw ECodePageError(QStringToAnsi(message), bad);
  }
  SetUtf8Text(utf8);
  // The format is recorded only after the text is in, and FileBytes uses it to pick the encoding
  // and form for saving.
  FFileFormat = format;
}

// A GBK file takes the text as GBK; a UTF-8 file takes the editor's own UTF-8 as it is. Either
// way every line, the last one too, ends with a line break.
std::string TSynEdit::FileBytes() const {
  // The GBK path goes through Text, so it throws if the buffer cannot be encoded.
  if (FFileFormat.Encoding == teGbk) return TTextFileCodec::Stored(Text(), FFileFormat);
  long length = Send(Sci::SCI_GETLENGTH);
  std::string utf8(reinterpret_cast<const char*>(Send(Sci::SCI_GETCHARACTERPOINTER)), static_cast<size_t>(length));
  if (!utf8.empty() && !IsLineBreak(utf8.back())) utf8 += "\r\n";
  return TTextFileCodec::Stored(std::move(utf8), FFileFormat);
}

void TSynEdit::SaveToFile(const std::string& FileName) { SaveFileReplacing(FileName, FileBytes()); }

int TSynEdit::LineCount() const {
  long lines = Send(Sci::SCI_GETLINECOUNT);
  // Scintilla counts an empty line after a final line break; it is left out. "a\r\nb\r\n" has 3
  // Scintilla lines and gives 2, and an empty text gives 0 though Scintilla reports 1.
  bool endsEmpty = lines > 1 && Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(lines - 1)) == Send(Sci::SCI_GETLENGTH);
  bool empty = Send(Sci::SCI_GETLENGTH) == 0;
  return empty ? 0 : static_cast<int>(endsEmpty ? lines - 1 : lines);
}

std::string TSynEdit::Lines(int Index) const {
  std::string gbk;
  size_t bad = 0;
  // Index is 0-based, as for Scintilla, and the failure offset from Encode is not used.
  TGbkCodec::Encode(Utf8Line(Index), gbk, bad);
  return gbk;
}

std::string TSynEdit::LinesText(int first, int last) const {
  long lines = Send(Sci::SCI_GETLINECOUNT);
  // Both ends are clamped into the existing lines, with last never before first: with 5 lines,
  // (-3, 10) becomes (0, 4).
  first = std::clamp(first, 0, static_cast<int>(lines) - 1);
  last = std::clamp(last, first, static_cast<int>(lines) - 1);
  long from = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(first));
  // The range takes in the last line's break, or runs to the end of the text when last is the
  // final line.
  long to = last + 1 < lines ? Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(last + 1)) : Send(Sci::SCI_GETLENGTH);
  std::string gbk;
  size_t bad = 0;
  TGbkCodec::Encode(TextRange(from, to), gbk, bad);
  return gbk;
}

TSynHighlighterAttributes* TSynEdit::HighlighterAttriAt(int x, int y) const {
  // x and y are 1-based and x counts GBK bytes; Utf8Offset turns the GBK column into a byte offset
  // within the line's UTF-8.
  int line = std::clamp(y - 1, 0, static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  long pos = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line)) +
             static_cast<long>(TGbkCodec::Utf8Offset(Utf8Line(line), static_cast<size_t>(std::max(x - 1, 0))));
  // A position not yet styled is styled first, up to and including it, so the style read back is
  // current.
  if (pos >= Send(Sci::SCI_GETENDSTYLED)) Send(Sci::SCI_COLOURISE, static_cast<unsigned long>(Send(Sci::SCI_GETENDSTYLED)), pos + 1);
  long style = Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(pos));
  // Style numbers are mapped back through StyleNumber; style 0, or any style no attribute owns,
  // gives nullptr.
  for (size_t i = 0; i < FStyledAttributes.size(); ++i)
    if (StyleNumber(i) == style) return FStyledAttributes[i];
  return nullptr;
}

bool TSynEdit::FindNonGbkChar(int& Line, int& Column) const {
  long length = Send(Sci::SCI_GETLENGTH);
  auto* p = reinterpret_cast<const char*>(Send(Sci::SCI_GETCHARACTERPOINTER));
  // The scan runs over the UTF-8 buffer for the first character that GBK cannot hold.
  size_t at = TGbkCodec::FindNonGbk(std::string_view(p, static_cast<size_t>(length)));
  if (at == std::string_view::npos) return false;
  Line = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, at));
  long start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  // Column is the GBK length of the line's text before that character plus one, and Line is then
  // made 1-based, matching CaretX and CaretY.
  Column = static_cast<int>(TGbkCodec::GbkLength(std::string_view(p + start, at - static_cast<size_t>(start)))) + 1;
  ++Line;
  return true;
}

// ---- selection and caret ----

std::string TSynEdit::SelText() const {
  long start = Send(Sci::SCI_GETSELECTIONSTART);
  std::string gbk;
  size_t bad = 0;
  TGbkCodec::Encode(TextRange(start, Send(Sci::SCI_GETSELECTIONEND)), gbk, bad);
  return gbk;
}

void TSynEdit::SetSelText(std::string_view gbk) {
  // Decoding comes first, so invalid GBK throws before the text is touched.
  std::string utf8 = DecodeOrRaise(gbk);
  Send(Sci::SCI_TARGETFROMSELECTION);
  FEdit->SendScintilla(Sci::SCI_REPLACETARGET, utf8.size(), utf8.data());
  // The caret lands after the inserted text, leaving no selection.
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETTARGETEND)));
  StatusChanged(scAll);
}

bool TSynEdit::SelAvail() const { return Send(Sci::SCI_GETSELECTIONSTART) != Send(Sci::SCI_GETSELECTIONEND); }

int TSynEdit::CaretY() const { return static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, Send(Sci::SCI_GETCURRENTPOS))) + 1; }

int TSynEdit::CaretX() const {
  long pos = Send(Sci::SCI_GETCURRENTPOS);
  long start = Send(Sci::SCI_POSITIONFROMLINE, Send(Sci::SCI_LINEFROMPOSITION, pos));
  // The column is the GBK length of the line's text before the caret plus one, not a count of
  // UTF-8 bytes or characters.
  return static_cast<int>(TGbkCodec::GbkLength(TextRange(start, pos))) + 1;
}

void TSynEdit::SetCaretXY(int x, int y) {
  // The line is clamped into the text, and a negative or zero x is taken as column 1.
  int line = std::clamp(y - 1, 0, static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  long start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
  size_t offset = TGbkCodec::Utf8Offset(Utf8Line(line), static_cast<size_t>(std::max(x - 1, 0)));
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(start) + offset);
  StatusChanged(scAll);
}

// ---- commands ----

void TSynEdit::Undo() {
  // Commands that can change text or move the caret report at once, since otherwise nothing is
  // reported until the view paints.
  Send(Sci::SCI_UNDO);
  StatusChanged(scAll);
}

void TSynEdit::Redo() {
  Send(Sci::SCI_REDO);
  StatusChanged(scAll);
}

bool TSynEdit::CanUndo() const { return Send(Sci::SCI_CANUNDO) != 0; }

bool TSynEdit::CanRedo() const { return Send(Sci::SCI_CANREDO) != 0; }

void TSynEdit::CutToClipboard() {
  Send(Sci::SCI_CUT);
  StatusChanged(scAll);
}

// Copying changes neither text nor caret, so nothing is reported.
void TSynEdit::CopyToClipboard() { Send(Sci::SCI_COPY); }

void TSynEdit::PasteFromClipboard() {
  Send(Sci::SCI_PASTE);
  StatusChanged(scAll);
}

void TSynEdit::SelectAll() {
  Send(Sci::SCI_SELECTALL);
  StatusChanged(scAll);
}

// The save point is kept, so the modified state does not change.
void TSynEdit::ClearUndo() { Send(Sci::SCI_EMPTYUNDOBUFFER); }

void TSynEdit::Invalidate() {
  // Special line colours are worked out again before the repaint, so it shows the handler's
  // current answer.
  UpdateSpecialLines();
  FEdit->viewport()->update();
}

// ---- events ----

void TSynEdit::KeyPressed(int key, bool& handled) {
  // Only the context help key is claimed, and it is claimed even when no handler is set.
  if (key != FContextHelpKey) return;
  handled = true;
  // The handler is copied first, so the call keeps using it even if the handler replaces
  // FOnContextHelp.
  TNotifyEvent handler = FOnContextHelp;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

void TSynEdit::Modified(int modificationType, int linesAdded) {
  // Other modification kinds are ignored, matching the event mask set in the constructor.
  if (!(modificationType & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT))) return;
  ++FChangeCount;
  // While this is set, UpdateSpecialLines only marks the special lines stale, and StatusChanged
  // leaves them alone.
  FInModification = true;
  TNotifyEvent handler = FOnChange;
  if (handler) CallGuarded(this, [&] { handler(this); });
  FInModification = false;
  // Added or removed lines shift which line numbers are special, so the marks are worked out again
  // later.
  if (linesAdded != 0) FSpecialLinesStale = true;
}

void TSynEdit::UpdateUi(int updated) {
  StatusChanged(updated);
  // Scrolling or new content changes which lines are visible, and only visible lines are asked
  // about.
  if (updated & (Sci::SC_UPDATE_V_SCROLL | Sci::SC_UPDATE_CONTENT)) FSpecialLinesStale = true;
  if (FSpecialLinesStale) UpdateSpecialLines();
  // Bracket and active-line marks depend only on content and caret, so a bare scroll leaves them.
  if (updated & (Sci::SC_UPDATE_CONTENT | Sci::SC_UPDATE_SELECTION)) {
    UpdateBrackets();
    UpdateActiveLine();
  }
}

void TSynEdit::StatusChanged(int changes) {
  // Stale special lines are refreshed here unless a change notification is still under way.
  if (FSpecialLinesStale && !FInModification) UpdateSpecialLines();
  if (FGutter.FAutoSize) UpdateGutter();
  TStatusChangeEvent handler = FOnStatusChange;
  if (handler) CallGuarded(this, [&] { handler(this, changes); });
}

// ---- gutter ----

void TSynEdit::UpdateGutter() {
  if (!FGutter.FShowLineNumbers) {
    // Without line numbers the margin is simply FWidth wide.
    Send(Sci::SCI_SETMARGINWIDTHN, 0, FGutter.FWidth);
    return;
  }
  int width = FGutter.FWidth;
  if (FGutter.FAutoSize) {
    // At least two digits are measured, all nines to get the widest digit string: 1234 lines
    // measure "9999". The width is the larger of FWidth and that text plus both offsets plus 4
    // pixels.
    std::string digits(std::max<size_t>(2, std::to_string(Send(Sci::SCI_GETLINECOUNT)).size()), '9');
    long text = FEdit->SendScintilla(Sci::SCI_TEXTWIDTH, static_cast<uintptr_t>(Sci::STYLE_LINENUMBER), digits.c_str());
    width = std::max(width, static_cast<int>(text) + FGutter.FLeftOffset + FGutter.FRightOffset + 4);
  }
  // The width is set only when it differs, so frequent status changes do not re-lay out the
  // margin.
  if (Send(Sci::SCI_GETMARGINWIDTHN, 0) != width) Send(Sci::SCI_SETMARGINWIDTHN, 0, width);
}

// ---- highlighting ----

void TSynEdit::SetHighlighter(TSynCustomHighlighter* Value) {
  // The old highlighter is detached before the new one attaches. Styles, word characters and all
  // styling are then redone for the new one, or for none.
  if (FHighlighter) FHighlighter->DetachEditor(this);
  FHighlighter = Value;
  if (FHighlighter) FHighlighter->AttachEditor(this);
  SetupStyles();
  UpdateWordChars();
  Restyle();
}

void TSynEdit::HighlighterChanged(TSynCustomHighlighter* /*Sender*/) {
  SetupStyles();
  Restyle();
}

void TSynEdit::HighlighterDestroying(TSynCustomHighlighter* /*Sender*/) {
  FHighlighter = nullptr;
  // The attribute pointers belong to the departing highlighter and must not be looked up again.
  FStyledAttributes.clear();
  if (FEdit) Restyle();
}

void TSynEdit::UpdateWordChars() {
  // Sending no word characters brings back Scintilla's default set.
  if (!FHighlighter) return (void)Send(Sci::SCI_SETWORDCHARS);
  TSynIdentChars chars = FHighlighter->WordChars();
  std::string word;
  // Only ASCII codes 1 to 127 are passed, so bytes of multi-byte characters are never word
  // characters.
  for (int c = 1; c < 128; ++c)
    if (chars.test(static_cast<size_t>(c))) word += static_cast<char>(c);
  FEdit->SendScintilla(Sci::SCI_SETWORDCHARS, static_cast<uintptr_t>(0), word.c_str());
}

bool TSynEdit::IsWordByte(unsigned char b) const {
  // Bytes of UTF-8 multi-byte characters count as non-word here, so such a neighbour never blocks
  // a whole-word match.
  if (b >= 0x80) return false;
  if (FHighlighter) return FHighlighter->WordChars().test(b);
  return std::isalnum(b) || b == '_';
}

void TSynEdit::SetupDefaultStyle() {
  TSynHighlighterAttributes* space = FHighlighter ? FHighlighter->DefaultAttribute(SYN_ATTR_WHITESPACE) : nullptr;
  // A whitespace attribute with its own background replaces the editor colour as the default
  // background.
  bool spaceBack = space && space->Background() != clNone;
  QByteArray family = FFontFamily.toUtf8();
  FEdit->SendScintilla(Sci::SCI_STYLESETFONT, static_cast<uintptr_t>(Sci::STYLE_DEFAULT), family.constData());
  Send(Sci::SCI_STYLESETSIZEFRACTIONAL, Sci::STYLE_DEFAULT, HundredthsOfPoint(FEdit, FFontHeight));
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_DEFAULT, FFontColor);
  Send(Sci::SCI_STYLESETBACK, Sci::STYLE_DEFAULT, spaceBack ? space->Background() : FColor);
  // STYLECLEARALL copies the default style into every style, so it must come before the
  // line-number, bracket and attribute styles set after it.
  Send(Sci::SCI_STYLECLEARALL);
  QByteArray gutterFamily = FGutter.FFontFamily.toUtf8();
  FEdit->SendScintilla(Sci::SCI_STYLESETFONT, static_cast<uintptr_t>(Sci::STYLE_LINENUMBER), gutterFamily.constData());
  Send(Sci::SCI_STYLESETSIZEFRACTIONAL, Sci::STYLE_LINENUMBER, HundredthsOfPoint(FEdit, FGutter.FFontHeight));
  Send(Sci::SCI_STYLESETBACK, Sci::STYLE_LINENUMBER, FGutter.FColor);
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_LINENUMBER, FFontColor);
  Send(Sci::SCI_SETFOLDMARGINCOLOUR, 1, FGutter.FColor);
  Send(Sci::SCI_SETFOLDMARGINHICOLOUR, 1, FGutter.FColor);
  Send(Sci::SCI_SETCARETFORE, FFontColor);
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_BRACELIGHT, FFontColor);
  Send(Sci::SCI_STYLESETBOLD, Sci::STYLE_BRACELIGHT, 1);
  // The matched-bracket background is derived from the editor colour, so it follows a dark or
  // light theme.
  Send(Sci::SCI_STYLESETBACK, Sci::STYLE_BRACELIGHT, BracketBackground(FColor));
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_BRACEBAD, RgbColor(255, 0, 0));
  Send(Sci::SCI_STYLESETBOLD, Sci::STYLE_BRACEBAD, 1);
  Send(Sci::SCI_CALLTIPSETBACK, TipBackground(FColor));
  Send(Sci::SCI_CALLTIPSETFORE, FFontColor);
  Send(Sci::SCI_CALLTIPSETFOREHLT, RgbColor(0, 0, 255));
}

// Every registered attribute gets a style of its own; colours that are none take the editor's.
void TSynEdit::SetupStyles() {
  // The default style comes first because its STYLECLEARALL would wipe any attribute style set
  // earlier.
  SetupDefaultStyle();
  FStyledAttributes.clear();
  if (!FHighlighter) return;
  for (int i = 0; i < FHighlighter->AttrCount(); ++i) {
    TSynHighlighterAttributes* a = FHighlighter->Attribute(i);
    // Styles follow registration order, so attribute i gets StyleNumber(i), the number StyleOf
    // finds again by position.
    unsigned long s = static_cast<unsigned long>(StyleNumber(FStyledAttributes.size()));
    FStyledAttributes.push_back(a);
    // A set foreground passes through FForegroundMap when one is given; a background of clNone
    // leaves the default copied in by STYLECLEARALL.
    if (a->Foreground() != clNone) Send(Sci::SCI_STYLESETFORE, s, FForegroundMap ? FForegroundMap(a->Foreground()) : a->Foreground());
    if (a->Background() != clNone) Send(Sci::SCI_STYLESETBACK, s, a->Background());
    Send(Sci::SCI_STYLESETBOLD, s, a->Style().Contains(fsBold));
    Send(Sci::SCI_STYLESETITALIC, s, a->Style().Contains(fsItalic));
    Send(Sci::SCI_STYLESETUNDERLINE, s, a->Style().Contains(fsUnderline));
  }
}

int TSynEdit::StyleOf(const TSynHighlighterAttributes* attribute) const {
  // A null or unregistered attribute gets style 0, the plain default text.
  if (!attribute) return 0;
  auto it = std::find(FStyledAttributes.begin(), FStyledAttributes.end(), attribute);
  return it == FStyledAttributes.end() ? 0 : StyleNumber(static_cast<size_t>(it - FStyledAttributes.begin()));
}

// Everything from line 0 is stale; it is styled again as it is shown.
void TSynEdit::Restyle() {
  // Moving the styled end back to 0 makes Scintilla ask again, through SCN_STYLENEEDED, for every
  // line as it comes into view.
  Send(Sci::SCI_STARTSTYLING, 0, 0);
  FEdit->viewport()->update();
}

// Setting a fold level may make Scintilla ask for styles again (to show a changed block); the
// request is answered by the styling under way, not by styling inside it. Outside a paint (the
// caret sent to the end of a long file) every fold level set would also mark the margin for
// repainting, one region update per line; the view's updates are held until the styling is done
// and it is then repainted once.
void TSynEdit::StyleNeeded(long position) {
  // A request raised while styling is already running is dropped; the running pass covers it.
  if (FStyling) return;
  FStyling = true;
  // The guard clears FStyling on every way out of this method, exceptions included.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FStyling};
  // Styling restarts at the line holding the first unstyled position.
  int first = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(Send(Sci::SCI_GETENDSTYLED))));
  int last = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
  int lastShown = static_cast<int>(Send(Sci::SCI_GETFIRSTVISIBLELINE) + Send(Sci::SCI_LINESONSCREEN));
  last = std::min(std::max(last, lastShown), static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  QWidget* view = FEdit->viewport();
  // Updates are held only when not painting and only if they were on, and are switched back on
  // only in that case.
  bool holdUpdates = !view->paintingActive() && view->updatesEnabled();
  if (holdUpdates) view->setUpdatesEnabled(false);
  CallGuarded(this, [&] {
    if (FHighlighter && FHighlighter->Enabled())
      StyleLines(first, last);
    else
      StylePlain(first, last);
  });
  if (holdUpdates) view->setUpdatesEnabled(true);
}

void TSynEdit::StylePlain(int first, int last) {
  // Without a highlighter every line gets the base fold level, so no line opens a fold.
  if (FCodeFolding)
    for (int line = first; line <= last; ++line) Send(Sci::SCI_SETFOLDLEVEL, static_cast<unsigned long>(line), Sci::SC_FOLDLEVELBASE);
  long from = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(first));
  // Everything from the first line's start up to the next line's start, or to the end of the text,
  // takes style 0.
  long to = last + 1 < Send(Sci::SCI_GETLINECOUNT) ? Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(last + 1)) : Send(Sci::SCI_GETLENGTH);
  Send(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(from), 0);
  Send(Sci::SCI_SETSTYLING, static_cast<unsigned long>(to - from), 0);
}

// Lines first to last in blocks: each block's text is read in place and its styles are set in
// one call. A line starts in the range stored for the line before it.
void TSynEdit::StyleLines(int first, int last) {
  long lineTotal = Send(Sci::SCI_GETLINECOUNT);
  TSynRange range = first > 0 ? static_cast<TSynRange>(Send(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(first - 1))) : 0;
  int level = first > 0 ? LevelAfter(first - 1) : Sci::SC_FOLDLEVELBASE;
  std::vector<char> styles;
  for (int blockFirst = first; blockFirst <= last; blockFirst += StyleLineBlock) {
    int blockLast = std::min(last, blockFirst + StyleLineBlock - 1);
    long from = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(blockFirst));
    long to = blockLast + 1 < lineTotal ? Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(blockLast + 1)) : Send(Sci::SCI_GETLENGTH);
    std::string_view text = TextRange(from, to);
    // Bytes no token covers keep style 0, as do the line breaks.
    styles.assign(text.size(), 0);
    size_t pos = 0;
    for (int line = blockFirst; line <= blockLast; ++line) {
      size_t end = pos;
      while (end < text.size() && !IsLineBreak(text[end])) ++end;
      TSynRange startRange = range;
      StyleLine(line, text.substr(pos, end - pos), range, styles.data() + pos);
      // Each line's end range is saved in its line state, so a later request can start at any
      // line.
      Send(Sci::SCI_SETLINESTATE, static_cast<unsigned long>(line), range);
      // FoldChange reads the GBK bytes and tokens StyleLine just left in FLine and FTokens, so it
      // must follow StyleLine for the same line.
      if (FCodeFolding) SetFoldLevel(line, level, FHighlighter->FoldChange(FLine.Bytes.c_str(), FTokens, startRange, range));
      // A CRLF pair is skipped as two bytes, a lone CR or LF as one.
      pos = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    Send(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(from), 0);
    FEdit->SendScintilla(Sci::SCI_SETSTYLINGEX, static_cast<uintptr_t>(styles.size()), styles.data());
  }
}

// Styles one line (its bytes without the line end) and answers the number of tokens.
int TSynEdit::StyleLine(int Line, std::string_view utf8, TSynRange& range, char* styles) {
  // FLine holds the line's GBK bytes together with the mapping back to UTF-8 offsets that
  // Utf8Offset uses below.
  TGbkCodec::EncodeLine(utf8, FLine);
  if (Line == 0)
    FHighlighter->ClearRange();
  else
    FHighlighter->RestoreRange(range);
  auto size = static_cast<int32_t>(FLine.Bytes.size());
  FTokens.clear();
  FHighlighter->ScanLine(FLine.Bytes.c_str(), size, Line, FTokens);
  for (const TSynToken& token : FTokens) {
    // Token bounds are clamped into the line, so a token past its end or of negative length marks
    // nothing.
    int32_t start = std::clamp(token.Start, 0, size);
    int32_t end = std::clamp(start + token.Length, start, size);
    int style = StyleOf(token.Attribute);
    int32_t from = FLine.Utf8Offset(start);
    // Token positions count GBK bytes; they are mapped to UTF-8 offsets because the styles buffer
    // follows the widget's UTF-8 text.
    std::memset(styles + from, style, static_cast<size_t>(FLine.Utf8Offset(end) - from));
  }
  range = FHighlighter->CurrentRange();
  return static_cast<int>(FTokens.size());
}

// ---- special line colours ----

void TSynEdit::UpdateSpecialLines() {
  // Called while a change is being notified, it only leaves a flag for StatusChanged or UpdateUi
  // to act on.
  if (FInModification) {
    FSpecialLinesStale = true;
    return;
  }
  FSpecialLinesStale = false;
  std::vector<int> lines;
  TColor foreground = clNone;
  TColor background = clNone;
  TSpecialLineColorsEvent handler = FOnSpecialLineColors;
  if (handler) {
    int first = static_cast<int>(Send(Sci::SCI_GETFIRSTVISIBLELINE));
    // Only the visible lines are asked about, one partly shown line below included, and the
    // handler gets 1-based line numbers.
    int last = std::min(first + static_cast<int>(Send(Sci::SCI_LINESONSCREEN)), static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
    for (int line = first; line <= last; ++line) {
      bool special = false;
      TColor lineFore = clNone, lineBack = clNone;
      CallGuarded(this, [&] { handler(this, line + 1, special, lineFore, lineBack); });
      // All marked lines share one pair of colours, that of the last special line found.
      if (special) lines.push_back(line), foreground = lineFore, background = lineBack;
    }
  }
  // The marks are redrawn only when the lines or colours differ from those drawn last.
  if (lines != FMarkedLines || foreground != FMarkedForeground || background != FMarkedBackground)
    MarkLines(lines, foreground, background);
}

// A marker paints the line's background to the window's edge; an indicator sets its text colour.
void TSynEdit::MarkLines(const std::vector<int>& lines, TColor foreground, TColor background) {
  // Every old mark is removed before the new ones are drawn.
  Send(Sci::SCI_MARKERDELETEALL, ErrorMarker);
  Send(Sci::SCI_SETINDICATORCURRENT, ErrorIndicator);
  Send(Sci::SCI_INDICATORCLEARRANGE, 0, Send(Sci::SCI_GETLENGTH));
  FMarkedLines = lines;
  FMarkedForeground = foreground;
  FMarkedBackground = background;
  if (background != clNone) Send(Sci::SCI_MARKERSETBACK, ErrorMarker, background);
  if (foreground != clNone) Send(Sci::SCI_INDICSETFORE, ErrorIndicator, foreground);
  for (int line : lines) {
    if (background != clNone) Send(Sci::SCI_MARKERADD, static_cast<unsigned long>(line), ErrorMarker);
    long start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line));
    long end = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line + 1));
    // Past the last line Scintilla answers -1 for a line's start, so the final line runs to the
    // end of the text.
    if (end < start) end = Send(Sci::SCI_GETLENGTH);
    if (foreground != clNone) Send(Sci::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(start), end - start);
  }
  UpdateActiveLine();
}

// ---- search and replace ----

namespace {
int SearchFlags(TSynSearchOptions options) {
  int flags = options.Contains(ssoMatchCase) ? Sci::SCFIND_MATCHCASE : 0;
  // Regular expressions use Scintilla's C++11 regex engine.
  if (options.Contains(ssoRegExpr)) flags |= Sci::SCFIND_REGEXP | Sci::SCFIND_CXX11REGEX;
  return flags;
}
}  // namespace

// One search in the target from..Limit (backwards when limit < from); -1 when nothing matches.
// A regular expression that does not compile is reported, not taken for no match.
long TSynEdit::SearchIn(const std::string& utf8, long from, long limit) {
  Send(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(from), limit);
  // The status is reset first, so a regex warning seen afterwards comes from this search alone.
  Send(Sci::SCI_SETSTATUS, Sci::SC_STATUS_OK);
  long at = FEdit->SendScintilla(Sci::SCI_SEARCHINTARGET, utf8.size(), utf8.data());
  // A pattern that fails to compile returns no match with a warning status. The status is cleared
  // and the pattern, turned back into GBK, goes into the exception message.
  if (at < 0 && Send(Sci::SCI_GETSTATUS) == Sci::SC_STATUS_WARNREGEX) {
    Send(Sci::SCI_SETSTATUS, Sci::SC_STATUS_OK);
    std::string gbk;
    size_t bad = 0;
    TGbkCodec::Encode(utf8, gbk, bad);
    throw Exception(QStringToAnsi(QStringLiteral("正则表达式“%1”有错误。").arg(AnsiToQString(gbk))));
  }
  return at < 0 ? -1 : at;
}

// The next match from from towards the end (towards the start with ssoBackwards), or -1; a
// whole-word match must not touch word bytes. The target is left on the match.
long TSynEdit::FindNext(const std::string& utf8, long from, TSynSearchOptions options) {
  Send(Sci::SCI_SETSEARCHFLAGS, SearchFlags(options));
  bool backwards = options.Contains(ssoBackwards);
  for (;;) {
    long length = Send(Sci::SCI_GETLENGTH);
    if (from > length || from < 0) return -1;
    // A forward search runs to the end of the text, a backward one toward position 0.
    long at = SearchIn(utf8, from, backwards ? 0 : length);
    if (at < 0 || !options.Contains(ssoWholeWord)) return at;
    long end = Send(Sci::SCI_GETTARGETEND);
    // A match touching a word byte on either side is rejected, and the search goes on past it.
    bool wordBefore = at > 0 && IsWordByte(static_cast<unsigned char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(at - 1))));
    bool wordAfter = end < length && IsWordByte(static_cast<unsigned char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(end))));
    if (!wordBefore && !wordAfter) return at;
    // Backwards restarts from the rejected match's start, and a match at 0 gives -1, which ends
    // the loop. Forwards moves one character on, and stops if that position cannot move.
    from = backwards ? (at > 0 ? at : -1) : Send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(at));
    if (!backwards && from == at) return -1;
  }
}

// Wrapping around goes on from the other end of the text once the search reaches its end.
long TSynEdit::FindWrapping(const std::string& utf8, long from, TSynSearchOptions options) {
  long at = FindNext(utf8, from, options);
  if (at >= 0 || !options.Contains(ssoWrapAround)) return at;
  // The second search starts from the far end and may find the first pass's own start again.
  return FindNext(utf8, options.Contains(ssoBackwards) ? Send(Sci::SCI_GETLENGTH) : 0, options);
}

int TSynEdit::SearchReplace(std::string_view search, std::string_view replace, TSynSearchOptions options) {
  // Without a search engine, or with an empty search text, nothing is found and 0 comes back.
  if (!FSearchEngine || search.empty()) return 0;
  std::string utf8Search = DecodeOrRaise(search);
  if (options.Contains(ssoReplaceAll)) return ReplaceAll(utf8Search, DecodeOrRaise(replace), options);
  bool backwards = options.Contains(ssoBackwards);
  // Forwards starts at the caret, which a previous match leaves at its end, so repeated calls step
  // through the matches.
  long from = Send(backwards ? Sci::SCI_GETSELECTIONSTART : Sci::SCI_GETCURRENTPOS);
  long at = FindWrapping(utf8Search, from, options);
  if (at < 0) return 0;
  long end = Send(Sci::SCI_GETTARGETEND);
  Send(Sci::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(at))));
  // A backward match puts the caret at its start, so the next backward search begins before it.
  if (backwards)
    Send(Sci::SCI_SETSEL, static_cast<unsigned long>(end), at);
  else
    Send(Sci::SCI_SETSEL, static_cast<unsigned long>(at), end);
  StatusChanged(scAll);
  return 1;
}

void TSynEdit::ReplaceSelection(std::string_view search, std::string_view replace, TSynSearchOptions options) {
  // A plain text, or an empty search, just replaces the selection.
  if (!options.Contains(ssoRegExpr) || search.empty()) return SetSelText(replace);
  std::string utf8Search = DecodeOrRaise(search), utf8Replace = DecodeOrRaise(replace);
  long start = Send(Sci::SCI_GETSELECTIONSTART), end = Send(Sci::SCI_GETSELECTIONEND);
  Send(Sci::SCI_SETSEARCHFLAGS, SearchFlags(options));
  // Regex substitution is used only when the pattern matches exactly the selection; otherwise the
  // replacement is put in as plain text.
  if (SearchIn(utf8Search, start, end) != start || Send(Sci::SCI_GETTARGETEND) != end) return SetSelText(replace);
  FEdit->SendScintilla(Sci::SCI_REPLACETARGETRE, utf8Replace.size(), utf8Replace.data());
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETTARGETEND)));
  StatusChanged(scAll);
}

// From the caret to the end; an empty match (a regular expression may make one) is passed
// over by one character, so that the replacing ends.
int TSynEdit::ReplaceAll(const std::string& search, const std::string& replace, TSynSearchOptions options) {
  // Replace All always runs forward from the caret and never wraps around.
  options = options.Without(ssoBackwards).Without(ssoWrapAround);
  bool regExpr = options.Contains(ssoRegExpr);
  int count = 0;
  long from = Send(Sci::SCI_GETCURRENTPOS);
  // Every replacement falls in one undo action, closed again on the exception path so the group
  // never stays open.
  Send(Sci::SCI_BEGINUNDOACTION);
  try {
    for (long at; (at = FindNext(search, from, options)) >= 0; ++count) {
      bool empty = Send(Sci::SCI_GETTARGETEND) == at;
      // A regex replacement fills in groups from the match; otherwise the text goes in as it is.
      FEdit->SendScintilla(regExpr ? Sci::SCI_REPLACETARGETRE : Sci::SCI_REPLACETARGET, replace.size(), replace.data());
      from = Send(Sci::SCI_GETTARGETEND);
      if (empty) {
        if (from >= Send(Sci::SCI_GETLENGTH)) {
          // Breaking skips the loop's own increment, so this replacement is counted here.
          ++count;
          break;
        }
        from = Send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(from));
      }
    }
  } catch (...) {
    Send(Sci::SCI_ENDUNDOACTION);
    throw;
  }
  Send(Sci::SCI_ENDUNDOACTION);
  // After at least one replacement the caret sits after the last one.
  if (count > 0) Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(from));
  StatusChanged(scAll);
  return count;
}
