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

constexpr int ErrorMarker = 24;      // markers 25 to 31 belong to folding
constexpr int ErrorIndicator = 8;    // the first indicator left to containers
constexpr int StyleLineBlock = 4096; // lines styled per Scintilla call

// Styles 32 to 39 are Scintilla's own (default, line numbers, ...); attributes skip them.
int StyleNumber(size_t AttributeIndex) {
  int N = static_cast<int>(AttributeIndex) + 1;
  return N < Sci::STYLE_DEFAULT ? N : N + 8;
}

// Scintilla sizes fonts in points; the forms give pixel heights.
long HundredthsOfPoint(const QWidget* Widget, int PixelHeight) {
  int Dpi = Widget->logicalDpiY() > 0 ? Widget->logicalDpiY() : 96;
  return static_cast<long>(PixelHeight * 7200L / Dpi);
}

bool IsLineBreak(char C) { return C == '\r' || C == '\n'; }

// The background of a highlighted bracket pair: the text's background turned a little green.
TColor BracketBackground(TColor Back) {
  bool Dark = RedOf(Back) + GreenOf(Back) + BlueOf(Back) < 3 * 128;
  auto Mix = [Dark](uint8_t C, uint8_t Toward) { return static_cast<uint8_t>(Dark ? (C + Toward) / 4 : (C + Toward) / 2); };
  return RgbColor(Mix(RedOf(Back), 140), Mix(GreenOf(Back), 230), Mix(BlueOf(Back), 160));
}

// The call tip's paper: pale yellow on a light text, a dark grey on a dark one.
TColor TipBackground(TColor Back) {
  bool Dark = RedOf(Back) + GreenOf(Back) + BlueOf(Back) < 3 * 128;
  return Dark ? RgbColor(60, 60, 52) : RgbColor(255, 255, 225);
}


// Line, 1-based column (GBK bytes) and offset of a bad byte, for messages.
std::string WhereInText(std::string_view Gbk, size_t Offset) {
  std::string_view Before = Gbk.substr(0, Offset);
  size_t LineStart = Before.find_last_of("\r\n");
  LineStart = LineStart == std::string_view::npos ? 0 : LineStart + 1;
  size_t Line = 1;
  for (size_t I = 0; I < Before.size(); ++I)
    if (Before[I] == '\n' || (Before[I] == '\r' && (I + 1 >= Gbk.size() || Gbk[I + 1] != '\n'))) ++Line;
  QString Text = QStringLiteral("第 %1 行第 %2 列（第 %3 字节）").arg(Line).arg(Offset - LineStart + 1).arg(Offset + 1);
  return QStringToAnsi(Text);
}

}  // namespace

// The QScintilla widget: claims the context-help key before Scintilla's own key handling, and
// reports what an input event changed as soon as it is handled (Scintilla itself reports caret
// and selection changes only when it paints).
class TSynEdit::TScintilla : public QsciScintillaBase {
public:
  explicit TScintilla(TSynEdit* Owner) : FOwner(Owner) {}

protected:
  void keyPressEvent(QKeyEvent* Event) override {
    bool Handled = false;
    FOwner->KeyPressed(Event->keyCombination().toCombined(), Handled);
    if (Handled) return Event->accept();
    QsciScintillaBase::keyPressEvent(Event);
    FOwner->StatusChanged(scAll);
  }
  void inputMethodEvent(QInputMethodEvent* Event) override {
    QsciScintillaBase::inputMethodEvent(Event);
    FOwner->StatusChanged(scAll);
  }
  void mousePressEvent(QMouseEvent* Event) override {
    QsciScintillaBase::mousePressEvent(Event);
    FOwner->StatusChanged(scAll);
  }
  void mouseMoveEvent(QMouseEvent* Event) override {
    QsciScintillaBase::mouseMoveEvent(Event);
    if (Event->buttons() != Qt::NoButton) FOwner->StatusChanged(scAll);
  }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    QsciScintillaBase::mouseReleaseEvent(Event);
    FOwner->StatusChanged(scAll);
  }
  // Ctrl and the wheel zoom, one step for each notch.
  void wheelEvent(QWheelEvent* Event) override {
    if (!(Event->modifiers() & Qt::ControlModifier)) return QsciScintillaBase::wheelEvent(Event);
    FWheel += Event->angleDelta().y();
    int Steps = FWheel / 120;
    FWheel -= Steps * 120;
    if (Steps != 0) FOwner->WheelZoom(Steps);
    Event->accept();
  }
  void contextMenuEvent(QContextMenuEvent* Event) override {
    FOwner->ContextMenu(Event->globalPos());
    Event->accept();
  }
  // Files go to the drop handler; text is dragged and dropped as Scintilla does it.
  void dragEnterEvent(QDragEnterEvent* Event) override {
    if (WantsFiles(Event->mimeData())) return Event->acceptProposedAction();
    QsciScintillaBase::dragEnterEvent(Event);
  }
  void dragMoveEvent(QDragMoveEvent* Event) override {
    if (WantsFiles(Event->mimeData())) return Event->acceptProposedAction();
    QsciScintillaBase::dragMoveEvent(Event);
  }
  void dropEvent(QDropEvent* Event) override {
    if (WantsFiles(Event->mimeData()) && FOwner->FilesDropped(DroppedFiles(Event->mimeData())))
      return Event->acceptProposedAction();
    QsciScintillaBase::dropEvent(Event);
  }

private:
  bool WantsFiles(const QMimeData* Data) const { return FOwner->FOnDropFiles && !DroppedFiles(Data).empty(); }

  TSynEdit* FOwner;
  int FWheel = 0;
};

// ---- TSynGutter ----

void TSynGutter::SetColor(TColor Value) {
  FColor = Value;
  FEditor->SetupStyles();
}

void TSynGutter::SetFont(const QString& Family, int PixelHeight) {
  FFontFamily = Family;
  FFontHeight = PixelHeight;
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
  Send(Sci::SCI_SETCODEPAGE, Sci::SC_CP_UTF8);
  Send(Sci::SCI_SETEOLMODE, Sci::SC_EOL_CRLF);
  Send(Sci::SCI_SETPASTECONVERTENDINGS, 1);
  Send(Sci::SCI_SETMODEVENTMASK, Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT);
  Send(Sci::SCI_USEPOPUP, Sci::SC_POPUP_NEVER);
  Send(Sci::SCI_SETMARGINWIDTHN, 1, 0);
  Send(Sci::SCI_SETMARGINTYPEN, 0, Sci::SC_MARGIN_NUMBER);
  Send(Sci::SCI_SETMARGINMASKN, 0, 0);
  Send(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
  Send(Sci::SCI_SETSCROLLWIDTH, 1);
  Send(Sci::SCI_MARKERDEFINE, ErrorMarker, Sci::SC_MARK_BACKGROUND);
  Send(Sci::SCI_INDICSETSTYLE, ErrorIndicator, Sci::INDIC_TEXTFORE);
  SetupAids();
  SetupStyles();
  UpdateGutter();
  QObject::connect(FEdit, &Sci::SCN_MODIFIED,
                   [this](int, int Type, const char*, int, int LinesAdded, int, int, int, int, int) {
                     Modified(Type, LinesAdded);
                   });
  QObject::connect(FEdit, &Sci::SCN_STYLENEEDED, [this](int Position) { StyleNeeded(Position); });
  QObject::connect(FEdit, &Sci::SCN_UPDATEUI, [this](int Updated) { UpdateUi(Updated); });
  QObject::connect(FEdit, &Sci::SCN_SAVEPOINTLEFT, [this] { StatusChanged(scModified); });
  QObject::connect(FEdit, &Sci::SCN_SAVEPOINTREACHED, [this] { StatusChanged(scModified); });
  QObject::connect(FEdit, &Sci::SCN_CHARADDED, [this](int Char) { CharAdded(Char); });
  QObject::connect(FEdit, &Sci::SCN_ZOOM, [this] { ZoomChanged(); });
}

TSynEdit::~TSynEdit() {
  if (FHighlighter) FHighlighter->DetachEditor(this);
  delete FEdit.data();
}

QWidget* TSynEdit::Handle() const { return FEdit.data(); }

void TSynEdit::SetFocus() { FEdit->setFocus(); }

long TSynEdit::Send(unsigned Message, unsigned long WParam, long LParam) const {
  return FEdit->SendScintilla(Message, WParam, LParam);
}

long TSynEdit::SendText(unsigned Message, unsigned long WParam, const char* Text) const {
  return FEdit->SendScintilla(Message, WParam, Text);
}

QsciScintillaBase* TSynEdit::Widget() const { return FEdit.data(); }

std::string_view TSynEdit::TextRange(long Start, long End) const {
  if (End <= Start) return {};
  auto* P = reinterpret_cast<const char*>(Send(Sci::SCI_GETRANGEPOINTER, static_cast<unsigned long>(Start), End - Start));
  return std::string_view(P, static_cast<size_t>(End - Start));
}

std::string TSynEdit::Utf8Line(int Line) const {
  long Start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  return std::string(TextRange(Start, Send(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Line))));
}

void TSynEdit::SetFont(const QString& Family, int PixelHeight) {
  FFontFamily = Family;
  FFontHeight = PixelHeight;
  SetupStyles();
  UpdateGutter();
}

void TSynEdit::SetScrollBars(bool Horizontal, bool Vertical) {
  Send(Sci::SCI_SETHSCROLLBAR, Horizontal);
  Send(Sci::SCI_SETVSCROLLBAR, Vertical);
}

void TSynEdit::SetBorder(bool Visible) { FEdit->setFrameStyle(Visible ? QFrame::StyledPanel | QFrame::Sunken : QFrame::NoFrame); }

// ---- text ----

std::string TSynEdit::DecodeOrRaise(std::string_view Gbk) const {
  std::string Utf8;
  size_t Bad = 0;
  if (!TGbkCodec::DecodeDocument(Gbk, Utf8, Bad))
    throw ECodePageError(QStringToAnsi(QStringLiteral("文本的%1不是有效的 GBK 字符。").arg(AnsiToQString(WhereInText(Gbk, Bad)))), Bad);
  return Utf8;
}

std::string TSynEdit::Text() const {
  long Length = Send(Sci::SCI_GETLENGTH);
  auto* P = reinterpret_cast<const char*>(Send(Sci::SCI_GETCHARACTERPOINTER));
  std::string Gbk;
  size_t Bad = 0;
  if (!TGbkCodec::Encode(std::string_view(P, static_cast<size_t>(Length)), Gbk, Bad))
    throw ECodePageError(Format("The editor's text is not valid UTF-8 at byte %d", {static_cast<long long>(Bad)}), Bad);
  if (!Gbk.empty() && !IsLineBreak(Gbk.back())) Gbk += "\r\n";
  return Gbk;
}

void TSynEdit::SetText(std::string_view Gbk) { SetUtf8Text(DecodeOrRaise(Gbk)); }

void TSynEdit::SetUtf8Text(const std::string& Utf8) {
  Send(Sci::SCI_SETUNDOCOLLECTION, 0);
  Send(Sci::SCI_CLEARALL);
  Send(Sci::SCI_ALLOCATE, Utf8.size() + 4096);
  FEdit->SendScintilla(Sci::SCI_APPENDTEXT, Utf8.size(), Utf8.data());
  Send(Sci::SCI_SETUNDOCOLLECTION, 1);
  Send(Sci::SCI_EMPTYUNDOBUFFER);
  Send(Sci::SCI_SETSAVEPOINT);
  Send(Sci::SCI_GOTOPOS, 0);
  StatusChanged(scAll);
}

void TSynEdit::LoadFromFile(const std::string& FileName) { LoadFromBytes(ReadWholeFile(FileName, MaxFileSize), FileName); }

void TSynEdit::LoadFromBytes(std::string_view Bytes, const std::string& FileName) {
  TTextFormat Format = TTextFileCodec::Detect(Bytes);
  std::string Utf8;
  size_t Bad = 0;
  bool Utf8File = Format.Encoding != teGbk;
  if (Utf8File ? !TTextFileCodec::DecodeUtf8Document(Bytes, Utf8, Bad) : !TGbkCodec::DecodeDocument(Bytes, Utf8, Bad)) {
    QString Message = QStringLiteral("文件 \"%1\" 的%2不是有效的 %3 字符，文件没有打开，也没有改动。")
                          .arg(PathToQString(FileName), AnsiToQString(WhereInText(Bytes, Bad)),
                               Utf8File ? QStringLiteral("UTF-8") : QStringLiteral("GBK"));
    throw ECodePageError(QStringToAnsi(Message), Bad);
  }
  SetUtf8Text(Utf8);
  FFileFormat = Format;
}

// A GBK file takes the text as GBK; a UTF-8 file takes the editor's own UTF-8 as it is. Either
// way every line, the last one too, ends with a line break.
std::string TSynEdit::FileBytes() const {
  if (FFileFormat.Encoding == teGbk) return TTextFileCodec::Stored(Text(), FFileFormat);
  long Length = Send(Sci::SCI_GETLENGTH);
  std::string Utf8(reinterpret_cast<const char*>(Send(Sci::SCI_GETCHARACTERPOINTER)), static_cast<size_t>(Length));
  if (!Utf8.empty() && !IsLineBreak(Utf8.back())) Utf8 += "\r\n";
  return TTextFileCodec::Stored(std::move(Utf8), FFileFormat);
}

void TSynEdit::SaveToFile(const std::string& FileName) { SaveFileReplacing(FileName, FileBytes()); }

int TSynEdit::LineCount() const {
  long Lines = Send(Sci::SCI_GETLINECOUNT);
  bool EndsEmpty = Lines > 1 && Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Lines - 1)) == Send(Sci::SCI_GETLENGTH);
  bool Empty = Send(Sci::SCI_GETLENGTH) == 0;
  return Empty ? 0 : static_cast<int>(EndsEmpty ? Lines - 1 : Lines);
}

std::string TSynEdit::Lines(int Index) const {
  std::string Gbk;
  size_t Bad = 0;
  TGbkCodec::Encode(Utf8Line(Index), Gbk, Bad);
  return Gbk;
}

std::string TSynEdit::LinesText(int First, int Last) const {
  long Lines = Send(Sci::SCI_GETLINECOUNT);
  First = std::clamp(First, 0, static_cast<int>(Lines) - 1);
  Last = std::clamp(Last, First, static_cast<int>(Lines) - 1);
  long From = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(First));
  long To = Last + 1 < Lines ? Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Last + 1)) : Send(Sci::SCI_GETLENGTH);
  std::string Gbk;
  size_t Bad = 0;
  TGbkCodec::Encode(TextRange(From, To), Gbk, Bad);
  return Gbk;
}

TSynHighlighterAttributes* TSynEdit::HighlighterAttriAt(int X, int Y) const {
  int Line = std::clamp(Y - 1, 0, static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  long Pos = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line)) +
             static_cast<long>(TGbkCodec::Utf8Offset(Utf8Line(Line), static_cast<size_t>(std::max(X - 1, 0))));
  if (Pos >= Send(Sci::SCI_GETENDSTYLED)) Send(Sci::SCI_COLOURISE, static_cast<unsigned long>(Send(Sci::SCI_GETENDSTYLED)), Pos + 1);
  long Style = Send(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(Pos));
  for (size_t I = 0; I < FStyledAttributes.size(); ++I)
    if (StyleNumber(I) == Style) return FStyledAttributes[I];
  return nullptr;
}

bool TSynEdit::FindNonGbkChar(int& Line, int& Column) const {
  long Length = Send(Sci::SCI_GETLENGTH);
  auto* P = reinterpret_cast<const char*>(Send(Sci::SCI_GETCHARACTERPOINTER));
  size_t At = TGbkCodec::FindNonGbk(std::string_view(P, static_cast<size_t>(Length)));
  if (At == std::string_view::npos) return false;
  Line = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, At));
  long Start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  Column = static_cast<int>(TGbkCodec::GbkLength(std::string_view(P + Start, At - static_cast<size_t>(Start)))) + 1;
  ++Line;
  return true;
}

// ---- selection and caret ----

std::string TSynEdit::SelText() const {
  long Start = Send(Sci::SCI_GETSELECTIONSTART);
  std::string Gbk;
  size_t Bad = 0;
  TGbkCodec::Encode(TextRange(Start, Send(Sci::SCI_GETSELECTIONEND)), Gbk, Bad);
  return Gbk;
}

void TSynEdit::SetSelText(std::string_view Gbk) {
  std::string Utf8 = DecodeOrRaise(Gbk);
  Send(Sci::SCI_TARGETFROMSELECTION);
  FEdit->SendScintilla(Sci::SCI_REPLACETARGET, Utf8.size(), Utf8.data());
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETTARGETEND)));
  StatusChanged(scAll);
}

bool TSynEdit::SelAvail() const { return Send(Sci::SCI_GETSELECTIONSTART) != Send(Sci::SCI_GETSELECTIONEND); }

int TSynEdit::CaretY() const { return static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, Send(Sci::SCI_GETCURRENTPOS))) + 1; }

int TSynEdit::CaretX() const {
  long Pos = Send(Sci::SCI_GETCURRENTPOS);
  long Start = Send(Sci::SCI_POSITIONFROMLINE, Send(Sci::SCI_LINEFROMPOSITION, Pos));
  return static_cast<int>(TGbkCodec::GbkLength(TextRange(Start, Pos))) + 1;
}

void TSynEdit::SetCaretXY(int X, int Y) {
  int Line = std::clamp(Y - 1, 0, static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  long Start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
  size_t Offset = TGbkCodec::Utf8Offset(Utf8Line(Line), static_cast<size_t>(std::max(X - 1, 0)));
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Start) + Offset);
  StatusChanged(scAll);
}

// ---- commands ----

void TSynEdit::Undo() {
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

void TSynEdit::CopyToClipboard() { Send(Sci::SCI_COPY); }

void TSynEdit::PasteFromClipboard() {
  Send(Sci::SCI_PASTE);
  StatusChanged(scAll);
}

void TSynEdit::SelectAll() {
  Send(Sci::SCI_SELECTALL);
  StatusChanged(scAll);
}

void TSynEdit::ClearUndo() { Send(Sci::SCI_EMPTYUNDOBUFFER); }

void TSynEdit::Invalidate() {
  UpdateSpecialLines();
  FEdit->viewport()->update();
}

// ---- events ----

void TSynEdit::KeyPressed(int Key, bool& Handled) {
  if (Key != FContextHelpKey) return;
  Handled = true;
  TNotifyEvent Handler = FOnContextHelp;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

void TSynEdit::Modified(int ModificationType, int LinesAdded) {
  if (!(ModificationType & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT))) return;
  ++FChangeCount;
  FInModification = true;
  TNotifyEvent Handler = FOnChange;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
  FInModification = false;
  if (LinesAdded != 0) FSpecialLinesStale = true;
}

void TSynEdit::UpdateUi(int Updated) {
  StatusChanged(Updated);
  if (Updated & (Sci::SC_UPDATE_V_SCROLL | Sci::SC_UPDATE_CONTENT)) FSpecialLinesStale = true;
  if (FSpecialLinesStale) UpdateSpecialLines();
  if (Updated & (Sci::SC_UPDATE_CONTENT | Sci::SC_UPDATE_SELECTION)) {
    UpdateBrackets();
    UpdateActiveLine();
  }
}

void TSynEdit::StatusChanged(int Changes) {
  if (FSpecialLinesStale && !FInModification) UpdateSpecialLines();
  if (FGutter.FAutoSize) UpdateGutter();
  TStatusChangeEvent Handler = FOnStatusChange;
  if (Handler) CallGuarded(this, [&] { Handler(this, Changes); });
}

// ---- gutter ----

void TSynEdit::UpdateGutter() {
  if (!FGutter.FShowLineNumbers) {
    Send(Sci::SCI_SETMARGINWIDTHN, 0, FGutter.FWidth);
    return;
  }
  int Width = FGutter.FWidth;
  if (FGutter.FAutoSize) {
    std::string Digits(std::max<size_t>(2, std::to_string(Send(Sci::SCI_GETLINECOUNT)).size()), '9');
    long Text = FEdit->SendScintilla(Sci::SCI_TEXTWIDTH, static_cast<uintptr_t>(Sci::STYLE_LINENUMBER), Digits.c_str());
    Width = std::max(Width, static_cast<int>(Text) + FGutter.FLeftOffset + FGutter.FRightOffset + 4);
  }
  if (Send(Sci::SCI_GETMARGINWIDTHN, 0) != Width) Send(Sci::SCI_SETMARGINWIDTHN, 0, Width);
}

// ---- highlighting ----

void TSynEdit::SetHighlighter(TSynCustomHighlighter* Value) {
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
  FStyledAttributes.clear();
  if (FEdit) Restyle();
}

void TSynEdit::UpdateWordChars() {
  if (!FHighlighter) return (void)Send(Sci::SCI_SETWORDCHARS);
  TSynIdentChars Chars = FHighlighter->WordChars();
  std::string Word;
  for (int C = 1; C < 128; ++C)
    if (Chars.test(static_cast<size_t>(C))) Word += static_cast<char>(C);
  FEdit->SendScintilla(Sci::SCI_SETWORDCHARS, static_cast<uintptr_t>(0), Word.c_str());
}

bool TSynEdit::IsWordByte(unsigned char B) const {
  if (B >= 0x80) return false;
  if (FHighlighter) return FHighlighter->WordChars().test(B);
  return std::isalnum(B) || B == '_';
}

void TSynEdit::SetupDefaultStyle() {
  TSynHighlighterAttributes* Space = FHighlighter ? FHighlighter->DefaultAttribute(SYN_ATTR_WHITESPACE) : nullptr;
  bool SpaceBack = Space && Space->Background() != clNone;
  QByteArray Family = FFontFamily.toUtf8();
  FEdit->SendScintilla(Sci::SCI_STYLESETFONT, static_cast<uintptr_t>(Sci::STYLE_DEFAULT), Family.constData());
  Send(Sci::SCI_STYLESETSIZEFRACTIONAL, Sci::STYLE_DEFAULT, HundredthsOfPoint(FEdit, FFontHeight));
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_DEFAULT, FFontColor);
  Send(Sci::SCI_STYLESETBACK, Sci::STYLE_DEFAULT, SpaceBack ? Space->Background() : FColor);
  Send(Sci::SCI_STYLECLEARALL);
  QByteArray GutterFamily = FGutter.FFontFamily.toUtf8();
  FEdit->SendScintilla(Sci::SCI_STYLESETFONT, static_cast<uintptr_t>(Sci::STYLE_LINENUMBER), GutterFamily.constData());
  Send(Sci::SCI_STYLESETSIZEFRACTIONAL, Sci::STYLE_LINENUMBER, HundredthsOfPoint(FEdit, FGutter.FFontHeight));
  Send(Sci::SCI_STYLESETBACK, Sci::STYLE_LINENUMBER, FGutter.FColor);
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_LINENUMBER, FFontColor);
  Send(Sci::SCI_SETFOLDMARGINCOLOUR, 1, FGutter.FColor);
  Send(Sci::SCI_SETFOLDMARGINHICOLOUR, 1, FGutter.FColor);
  Send(Sci::SCI_SETCARETFORE, FFontColor);
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_BRACELIGHT, FFontColor);
  Send(Sci::SCI_STYLESETBOLD, Sci::STYLE_BRACELIGHT, 1);
  Send(Sci::SCI_STYLESETBACK, Sci::STYLE_BRACELIGHT, BracketBackground(FColor));
  Send(Sci::SCI_STYLESETFORE, Sci::STYLE_BRACEBAD, RgbColor(255, 0, 0));
  Send(Sci::SCI_STYLESETBOLD, Sci::STYLE_BRACEBAD, 1);
  Send(Sci::SCI_CALLTIPSETBACK, TipBackground(FColor));
  Send(Sci::SCI_CALLTIPSETFORE, FFontColor);
  Send(Sci::SCI_CALLTIPSETFOREHLT, RgbColor(0, 0, 255));
}

// Every registered attribute gets a style of its own; colours that are none take the editor's.
void TSynEdit::SetupStyles() {
  SetupDefaultStyle();
  FStyledAttributes.clear();
  if (!FHighlighter) return;
  for (int I = 0; I < FHighlighter->AttrCount(); ++I) {
    TSynHighlighterAttributes* A = FHighlighter->Attribute(I);
    unsigned long S = static_cast<unsigned long>(StyleNumber(FStyledAttributes.size()));
    FStyledAttributes.push_back(A);
    if (A->Foreground() != clNone) Send(Sci::SCI_STYLESETFORE, S, FForegroundMap ? FForegroundMap(A->Foreground()) : A->Foreground());
    if (A->Background() != clNone) Send(Sci::SCI_STYLESETBACK, S, A->Background());
    Send(Sci::SCI_STYLESETBOLD, S, A->Style().Contains(fsBold));
    Send(Sci::SCI_STYLESETITALIC, S, A->Style().Contains(fsItalic));
    Send(Sci::SCI_STYLESETUNDERLINE, S, A->Style().Contains(fsUnderline));
  }
}

int TSynEdit::StyleOf(const TSynHighlighterAttributes* Attribute) const {
  if (!Attribute) return 0;
  auto It = std::find(FStyledAttributes.begin(), FStyledAttributes.end(), Attribute);
  return It == FStyledAttributes.end() ? 0 : StyleNumber(static_cast<size_t>(It - FStyledAttributes.begin()));
}

// Everything from line 0 is stale; it is styled again as it is shown.
void TSynEdit::Restyle() {
  Send(Sci::SCI_STARTSTYLING, 0, 0);
  FEdit->viewport()->update();
}

// Setting a fold level may make Scintilla ask for styles again (to show a changed block); the
// request is answered by the styling under way, not by styling inside it. Outside a paint (the
// caret sent to the end of a long file) every fold level set would also mark the margin for
// repainting, one region update per line; the view's updates are held until the styling is done
// and it is then repainted once.
void TSynEdit::StyleNeeded(long Position) {
  if (FStyling) return;
  FStyling = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } Done{FStyling};
  int First = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(Send(Sci::SCI_GETENDSTYLED))));
  int Last = static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(Position)));
  int LastShown = static_cast<int>(Send(Sci::SCI_GETFIRSTVISIBLELINE) + Send(Sci::SCI_LINESONSCREEN));
  Last = std::min(std::max(Last, LastShown), static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
  QWidget* View = FEdit->viewport();
  bool HoldUpdates = !View->paintingActive() && View->updatesEnabled();
  if (HoldUpdates) View->setUpdatesEnabled(false);
  CallGuarded(this, [&] {
    if (FHighlighter && FHighlighter->Enabled())
      StyleLines(First, Last);
    else
      StylePlain(First, Last);
  });
  if (HoldUpdates) View->setUpdatesEnabled(true);
}

void TSynEdit::StylePlain(int First, int Last) {
  if (FCodeFolding)
    for (int Line = First; Line <= Last; ++Line) Send(Sci::SCI_SETFOLDLEVEL, static_cast<unsigned long>(Line), Sci::SC_FOLDLEVELBASE);
  long From = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(First));
  long To = Last + 1 < Send(Sci::SCI_GETLINECOUNT) ? Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Last + 1)) : Send(Sci::SCI_GETLENGTH);
  Send(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(From), 0);
  Send(Sci::SCI_SETSTYLING, static_cast<unsigned long>(To - From), 0);
}

// Lines First to Last in blocks: each block's text is read in place and its styles are set in
// one call. A line starts in the range stored for the line before it.
void TSynEdit::StyleLines(int First, int Last) {
  long LineTotal = Send(Sci::SCI_GETLINECOUNT);
  TSynRange Range = First > 0 ? static_cast<TSynRange>(Send(Sci::SCI_GETLINESTATE, static_cast<unsigned long>(First - 1))) : 0;
  int Level = First > 0 ? LevelAfter(First - 1) : Sci::SC_FOLDLEVELBASE;
  std::vector<char> Styles;
  for (int BlockFirst = First; BlockFirst <= Last; BlockFirst += StyleLineBlock) {
    int BlockLast = std::min(Last, BlockFirst + StyleLineBlock - 1);
    long From = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(BlockFirst));
    long To = BlockLast + 1 < LineTotal ? Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(BlockLast + 1)) : Send(Sci::SCI_GETLENGTH);
    std::string_view Text = TextRange(From, To);
    Styles.assign(Text.size(), 0);
    size_t Pos = 0;
    for (int Line = BlockFirst; Line <= BlockLast; ++Line) {
      size_t End = Pos;
      while (End < Text.size() && !IsLineBreak(Text[End])) ++End;
      TSynRange StartRange = Range;
      StyleLine(Line, Text.substr(Pos, End - Pos), Range, Styles.data() + Pos);
      Send(Sci::SCI_SETLINESTATE, static_cast<unsigned long>(Line), Range);
      if (FCodeFolding) SetFoldLevel(Line, Level, FHighlighter->FoldChange(FLine.Bytes.c_str(), FTokens, StartRange, Range));
      Pos = End + (End + 1 < Text.size() && Text[End] == '\r' && Text[End + 1] == '\n' ? 2 : 1);
    }
    Send(Sci::SCI_STARTSTYLING, static_cast<unsigned long>(From), 0);
    FEdit->SendScintilla(Sci::SCI_SETSTYLINGEX, static_cast<uintptr_t>(Styles.size()), Styles.data());
  }
}

// Styles one line (its bytes without the line end) and answers the number of tokens.
int TSynEdit::StyleLine(int Line, std::string_view Utf8, TSynRange& Range, char* Styles) {
  TGbkCodec::EncodeLine(Utf8, FLine);
  if (Line == 0)
    FHighlighter->ClearRange();
  else
    FHighlighter->RestoreRange(Range);
  auto Size = static_cast<int32_t>(FLine.Bytes.size());
  FTokens.clear();
  FHighlighter->ScanLine(FLine.Bytes.c_str(), Size, Line, FTokens);
  for (const TSynToken& Token : FTokens) {
    int32_t Start = std::clamp(Token.Start, 0, Size);
    int32_t End = std::clamp(Start + Token.Length, Start, Size);
    int Style = StyleOf(Token.Attribute);
    int32_t From = FLine.Utf8Offset(Start);
    std::memset(Styles + From, Style, static_cast<size_t>(FLine.Utf8Offset(End) - From));
  }
  Range = FHighlighter->CurrentRange();
  return static_cast<int>(FTokens.size());
}

// ---- special line colours ----

void TSynEdit::UpdateSpecialLines() {
  if (FInModification) {
    FSpecialLinesStale = true;
    return;
  }
  FSpecialLinesStale = false;
  std::vector<int> Lines;
  TColor Foreground = clNone;
  TColor Background = clNone;
  TSpecialLineColorsEvent Handler = FOnSpecialLineColors;
  if (Handler) {
    int First = static_cast<int>(Send(Sci::SCI_GETFIRSTVISIBLELINE));
    int Last = std::min(First + static_cast<int>(Send(Sci::SCI_LINESONSCREEN)), static_cast<int>(Send(Sci::SCI_GETLINECOUNT)) - 1);
    for (int Line = First; Line <= Last; ++Line) {
      bool Special = false;
      TColor F = clNone, B = clNone;
      CallGuarded(this, [&] { Handler(this, Line + 1, Special, F, B); });
      if (Special) Lines.push_back(Line), Foreground = F, Background = B;
    }
  }
  if (Lines != FMarkedLines || Foreground != FMarkedForeground || Background != FMarkedBackground)
    MarkLines(Lines, Foreground, Background);
}

// A marker paints the line's background to the window's edge; an indicator sets its text colour.
void TSynEdit::MarkLines(const std::vector<int>& Lines, TColor Foreground, TColor Background) {
  Send(Sci::SCI_MARKERDELETEALL, ErrorMarker);
  Send(Sci::SCI_SETINDICATORCURRENT, ErrorIndicator);
  Send(Sci::SCI_INDICATORCLEARRANGE, 0, Send(Sci::SCI_GETLENGTH));
  FMarkedLines = Lines;
  FMarkedForeground = Foreground;
  FMarkedBackground = Background;
  if (Background != clNone) Send(Sci::SCI_MARKERSETBACK, ErrorMarker, Background);
  if (Foreground != clNone) Send(Sci::SCI_INDICSETFORE, ErrorIndicator, Foreground);
  for (int Line : Lines) {
    if (Background != clNone) Send(Sci::SCI_MARKERADD, static_cast<unsigned long>(Line), ErrorMarker);
    long Start = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line));
    long End = Send(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(Line + 1));
    if (End < Start) End = Send(Sci::SCI_GETLENGTH);
    if (Foreground != clNone) Send(Sci::SCI_INDICATORFILLRANGE, static_cast<unsigned long>(Start), End - Start);
  }
  UpdateActiveLine();
}

// ---- search and replace ----

namespace {
int SearchFlags(TSynSearchOptions Options) {
  int Flags = Options.Contains(ssoMatchCase) ? Sci::SCFIND_MATCHCASE : 0;
  if (Options.Contains(ssoRegExpr)) Flags |= Sci::SCFIND_REGEXP | Sci::SCFIND_CXX11REGEX;
  return Flags;
}
}  // namespace

// One search in the target From..Limit (backwards when Limit < From); -1 when nothing matches.
// A regular expression that does not compile is reported, not taken for no match.
long TSynEdit::SearchIn(const std::string& Utf8, long From, long Limit) {
  Send(Sci::SCI_SETTARGETRANGE, static_cast<unsigned long>(From), Limit);
  Send(Sci::SCI_SETSTATUS, Sci::SC_STATUS_OK);
  long At = FEdit->SendScintilla(Sci::SCI_SEARCHINTARGET, Utf8.size(), Utf8.data());
  if (At < 0 && Send(Sci::SCI_GETSTATUS) == Sci::SC_STATUS_WARNREGEX) {
    Send(Sci::SCI_SETSTATUS, Sci::SC_STATUS_OK);
    std::string Gbk;
    size_t Bad = 0;
    TGbkCodec::Encode(Utf8, Gbk, Bad);
    throw Exception(QStringToAnsi(QStringLiteral("正则表达式“%1”有错误。").arg(AnsiToQString(Gbk))));
  }
  return At < 0 ? -1 : At;
}

// The next match from From towards the end (towards the start with ssoBackwards), or -1; a
// whole-word match must not touch word bytes. The target is left on the match.
long TSynEdit::FindNext(const std::string& Utf8, long From, TSynSearchOptions Options) {
  Send(Sci::SCI_SETSEARCHFLAGS, SearchFlags(Options));
  bool Backwards = Options.Contains(ssoBackwards);
  for (;;) {
    long Length = Send(Sci::SCI_GETLENGTH);
    if (From > Length || From < 0) return -1;
    long At = SearchIn(Utf8, From, Backwards ? 0 : Length);
    if (At < 0 || !Options.Contains(ssoWholeWord)) return At;
    long End = Send(Sci::SCI_GETTARGETEND);
    bool WordBefore = At > 0 && IsWordByte(static_cast<unsigned char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(At - 1))));
    bool WordAfter = End < Length && IsWordByte(static_cast<unsigned char>(Send(Sci::SCI_GETCHARAT, static_cast<unsigned long>(End))));
    if (!WordBefore && !WordAfter) return At;
    From = Backwards ? (At > 0 ? At : -1) : Send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(At));
    if (!Backwards && From == At) return -1;
  }
}

// Wrapping around goes on from the other end of the text once the search reaches its end.
long TSynEdit::FindWrapping(const std::string& Utf8, long From, TSynSearchOptions Options) {
  long At = FindNext(Utf8, From, Options);
  if (At >= 0 || !Options.Contains(ssoWrapAround)) return At;
  return FindNext(Utf8, Options.Contains(ssoBackwards) ? Send(Sci::SCI_GETLENGTH) : 0, Options);
}

int TSynEdit::SearchReplace(std::string_view Search, std::string_view Replace, TSynSearchOptions Options) {
  if (!FSearchEngine || Search.empty()) return 0;
  std::string Utf8Search = DecodeOrRaise(Search);
  if (Options.Contains(ssoReplaceAll)) return ReplaceAll(Utf8Search, DecodeOrRaise(Replace), Options);
  bool Backwards = Options.Contains(ssoBackwards);
  long From = Send(Backwards ? Sci::SCI_GETSELECTIONSTART : Sci::SCI_GETCURRENTPOS);
  long At = FindWrapping(Utf8Search, From, Options);
  if (At < 0) return 0;
  long End = Send(Sci::SCI_GETTARGETEND);
  Send(Sci::SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(Send(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(At))));
  if (Backwards)
    Send(Sci::SCI_SETSEL, static_cast<unsigned long>(End), At);
  else
    Send(Sci::SCI_SETSEL, static_cast<unsigned long>(At), End);
  StatusChanged(scAll);
  return 1;
}

void TSynEdit::ReplaceSelection(std::string_view Search, std::string_view Replace, TSynSearchOptions Options) {
  if (!Options.Contains(ssoRegExpr) || Search.empty()) return SetSelText(Replace);
  std::string Utf8Search = DecodeOrRaise(Search), Utf8Replace = DecodeOrRaise(Replace);
  long Start = Send(Sci::SCI_GETSELECTIONSTART), End = Send(Sci::SCI_GETSELECTIONEND);
  Send(Sci::SCI_SETSEARCHFLAGS, SearchFlags(Options));
  if (SearchIn(Utf8Search, Start, End) != Start || Send(Sci::SCI_GETTARGETEND) != End) return SetSelText(Replace);
  FEdit->SendScintilla(Sci::SCI_REPLACETARGETRE, Utf8Replace.size(), Utf8Replace.data());
  Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Send(Sci::SCI_GETTARGETEND)));
  StatusChanged(scAll);
}

// From the caret to the end; an empty match (a regular expression may make one) is passed
// over by one character, so that the replacing ends.
int TSynEdit::ReplaceAll(const std::string& Search, const std::string& Replace, TSynSearchOptions Options) {
  Options = Options.Without(ssoBackwards).Without(ssoWrapAround);
  bool RegExpr = Options.Contains(ssoRegExpr);
  int Count = 0;
  long From = Send(Sci::SCI_GETCURRENTPOS);
  Send(Sci::SCI_BEGINUNDOACTION);
  try {
    for (long At; (At = FindNext(Search, From, Options)) >= 0; ++Count) {
      bool Empty = Send(Sci::SCI_GETTARGETEND) == At;
      FEdit->SendScintilla(RegExpr ? Sci::SCI_REPLACETARGETRE : Sci::SCI_REPLACETARGET, Replace.size(), Replace.data());
      From = Send(Sci::SCI_GETTARGETEND);
      if (Empty) {
        if (From >= Send(Sci::SCI_GETLENGTH)) {
          ++Count;
          break;
        }
        From = Send(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(From));
      }
    }
  } catch (...) {
    Send(Sci::SCI_ENDUNDOACTION);
    throw;
  }
  Send(Sci::SCI_ENDUNDOACTION);
  if (Count > 0) Send(Sci::SCI_GOTOPOS, static_cast<unsigned long>(From));
  StatusChanged(scAll);
  return Count;
}
