#pragma once
// The memo editor component over QScintilla (Scintilla), as the system's forms use it.
//
// Texts cross this interface as GBK bytes; Scintilla holds UTF-8, because QScintilla draws and
// takes keyboard input in UTF-8 or Latin-1 only (a code-page-936 document is drawn as Latin-1
// and a typed Chinese character arrives as "?"). Line ends are CR LF inside the editor. Caret
// columns count GBK bytes, so a tab counts one and a Chinese character two.
//
// Highlighting is lazy: Scintilla asks for styles (style-needed) only for what it is about to
// show, from the first line whose styles an edit made stale. The attached highlighter scans
// those lines in order (range in, line text and number, tokens out), its end range is kept per
// line in Scintilla's line state, which moves with inserted and deleted lines, and scanning goes
// on to the end of the screen, so a change that runs on (a block comment opened) repaints the
// screen at once while lines below the screen wait until they are shown.

#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Controls.h"
#include "SynEditCodec.h"
#include "SynEditHighlighter.h"

class QsciScintillaBase;
class TPopupMenu;
class TSynEdit;

// The editor's plain-text search engine. Attaching one enables SearchReplace.
class TSynEditSearch : public TComponent {
public:
  using TComponent::TComponent;
};

// ssoRegExpr: the search text is a regular expression (ECMAScript's grammar) and the replacement
// may name its groups (\1 to \9). ssoWrapAround: a search that reaches the end of the text (the
// start, going backwards) goes on from the other end.
enum TSynSearchOption : uint8_t {
  ssoMatchCase, ssoWholeWord, ssoBackwards, ssoEntireScope, ssoSelectedOnly, ssoReplace, ssoReplaceAll, ssoPrompt,
  ssoRegExpr, ssoWrapAround
};

class TSynSearchOptions {
public:
  TSynSearchOptions() = default;
  TSynSearchOptions(std::initializer_list<TSynSearchOption> options) {
    for (TSynSearchOption o : options) Include(o);
  }
  void Include(TSynSearchOption o) { FBits |= 1u << o; }
  void Exclude(TSynSearchOption o) { FBits &= ~(1u << o); }
  TSynSearchOptions Without(TSynSearchOption o) const {
    TSynSearchOptions result = *this;
    result.Exclude(o);
    return result;
  }
  bool Contains(TSynSearchOption o) const { return (FBits >> o) & 1u; }

private:
  uint32_t FBits = 0;
};

// The line-number gutter at the left edge.
class TSynGutter {
public:
  explicit TSynGutter(TSynEdit* editor) : FEditor(editor) {}
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  void SetFont(const QString& family, int pixelHeight);
  // With AutoSize the gutter is as wide as the largest line number needs, never below Width.
  void SetAutoSize(bool Value);
  void SetLeftOffset(int Value);
  void SetWidth(int Value);
  void SetShowLineNumbers(bool Value);

private:
  friend class TSynEdit;
  TSynEdit* FEditor;
  TColor FColor = RgbColor(0xC0, 0xC0, 0xC0);
  QString FFontFamily = QStringLiteral("Courier New");
  int FFontHeight = 11;
  bool FAutoSize = false;
  int FLeftOffset = 16;
  int FRightOffset = 2;
  int FWidth = 30;
  bool FShowLineNumbers = false;
};

enum TStatusChange : uint8_t { scCaretX, scCaretY, scSelection, scModified, scTopLine, scAll };
using TStatusChangeEvent = std::function<void(TComponent* Sender, int changes)>;
// Asked for every line shown (1-based Line): special true gives the whole line foreground on
// background in place of the highlighter's colours.
using TSpecialLineColorsEvent =
    std::function<void(TComponent* Sender, int Line, bool& special, TColor& foreground, TColor& background)>;
// A character typed into the text (after it was inserted): its Unicode code point.
using TCharAddedEvent = std::function<void(TComponent* Sender, int ch)>;

// A row of the completion list: the word (GBK) and the picture before it (-1: none), one of the
// pictures given to RegisterCompletionImage.
struct TSynCompletionRow {
  std::string Word;
  int Image = -1;
};

class TSynEdit : public TComponent, private TSynHighlighterClient {
public:
  explicit TSynEdit(TComponent* AOwner);
  ~TSynEdit() override;

  QWidget* Handle() const;
  void SetFocus();

  // The whole text as GBK, every line followed by CR LF. Setting a text that is not valid GBK
  // raises ECodePageError and keeps the old text.
  std::string Text() const;
  void SetText(std::string_view gbk);
  // Reads or writes a whole file. A file is GBK unless it is UTF-8 (see TTextFileCodec), and
  // its line ends are CR LF or LF; loading finds out which (FileFormat), saving writes the text
  // back in the same form. Loading a file that is neither valid GBK nor UTF-8 raises
  // ECodePageError (with the line and column), as does one larger than MaxFileSize or one that is
  // not a regular file (EFOpenError); file and editor then stay unchanged. Saving goes through
  // SaveFileReplacing, which never leaves a half-written file.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // Loads bytes read from the file FileName (named in messages) as LoadFromFile does.
  void LoadFromBytes(std::string_view bytes, const std::string& FileName);
  // The bytes SaveToFile writes.
  std::string FileBytes() const;
  TTextFormat FileFormat() const { return FFileFormat; }
  void SetFileFormat(TTextFormat Value) { FFileFormat = Value; }
  // The largest file LoadFromFile takes: the editor holds a text several times over (its bytes,
  // styles, undo), so larger files would exhaust the memory of an ordinary machine.
  static constexpr uint64_t MaxFileSize = uint64_t(256) << 20;
  int LineCount() const;
  std::string Lines(int Index) const;
  // The lines first to last (0-based, as Lines counts them; clamped to the text) as GBK, each
  // with its line end.
  std::string LinesText(int first, int last) const;
  // Grows with every change of the text, so that a reader can tell whether it changed.
  uint64_t ChangeCount() const { return FChangeCount; }
  // The attribute the highlighter gave the character at the 1-based line y and GBK byte column
  // x (styling the text up to it first); null for plain text or without a highlighter.
  TSynHighlighterAttributes* HighlighterAttriAt(int x, int y) const;
  // The first character of the text that GBK lacks (GB18030 keeps it in four bytes): its
  // 1-based line and byte column; false when there is none.
  bool FindNonGbkChar(int& Line, int& Column) const;

  std::string SelText() const;
  void SetSelText(std::string_view gbk);
  bool SelAvail() const;
  int CaretX() const;
  int CaretY() const;
  // Moves the caret to the 1-based line and GBK byte column, scrolling it into view.
  void SetCaretXY(int x, int y);

  void Undo();
  void Redo();
  bool CanUndo() const;
  bool CanRedo() const;
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();
  void SelectAll();
  void ClearUndo();
  // Repaints, asking the special-line-colours event afresh.
  void Invalidate();

  void SetFont(const QString& family, int pixelHeight);
  TSynGutter& Gutter() { return FGutter; }
  void SetScrollBars(bool horizontal, bool vertical);
  void SetBorder(bool visible);
  // The key of the context-help command (F1 until moved) and its handler; without a handler
  // the key does nothing.
  void SetContextHelpKey(TShortCut key) { FContextHelpKey = key; }
  TShortCut ContextHelpKey() const { return FContextHelpKey; }
  void SetOnContextHelp(TNotifyEvent handler) { FOnContextHelp = std::move(handler); }

  TSynCustomHighlighter* Highlighter() const { return FHighlighter; }
  // Attaching scans every line again (lazily, as lines are shown); null paints plain text.
  void SetHighlighter(TSynCustomHighlighter* Value);
  TSynEditSearch* SearchEngine() const { return FSearchEngine; }
  void SetSearchEngine(TSynEditSearch* Value) { FSearchEngine = Value; }
  // Searches from the caret towards the end. Without ssoReplaceAll it selects the first match
  // (with ssoBackwards: the last one before the selection, selected from its end to its start);
  // with it, it replaces every match up to the end as one undo step. Answers the number of
  // matches; an empty search text finds nothing. A regular expression that does not compile
  // raises Exception with a message that names it.
  int SearchReplace(std::string_view search, std::string_view replace, TSynSearchOptions options);
  // The selection becomes replace. With ssoRegExpr, a selection that search matches whole has
  // its groups put into replace (\1 to \9) as a replacement in SearchReplace would.
  void ReplaceSelection(std::string_view search, std::string_view replace, TSynSearchOptions options);

  void SetOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
  void SetOnStatusChange(TStatusChangeEvent handler) { FOnStatusChange = std::move(handler); }
  void SetOnSpecialLineColors(TSpecialLineColorsEvent handler) { FOnSpecialLineColors = std::move(handler); }
  void SetOnCharAdded(TCharAddedEvent handler) { FOnCharAdded = std::move(handler); }
  // Raised when the zoom changes, by a command or by Ctrl and the mouse wheel.
  void SetOnZoom(TNotifyEvent handler) { FOnZoom = std::move(handler); }
  // With a handler, files dropped on the editor go to it instead of being inserted as text.
  void SetOnDropFiles(TDropFilesEvent handler) { FOnDropFiles = std::move(handler); }

  // ---- colours ----
  // The text's own colours, which tokens without colours of their own take, and the background
  // of the caret's line (clNone: not shown; never on a line in special colours).
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TColor FontColor() const { return FFontColor; }
  void SetFontColor(TColor Value);
  TColor ActiveLineColor() const { return FActiveLineColor; }
  void SetActiveLineColor(TColor Value);
  // Shows each highlighter colour as the map turns it (a dark theme lightens them); the
  // highlighter keeps its own. Null: as they are.
  using TColorMap = std::function<TColor(TColor)>;
  void SetForegroundMap(TColorMap Value);
  // The selection's background (clNone: the component's own), and the colours of the fold
  // margin's boxes and lines.
  void SetSelectionColor(TColor Value);
  void SetFoldColors(TColor foreground, TColor background);

  // ---- editing aids ----
  // The bracket beside the caret (the one before it first) and its partner are highlighted, a
  // bracket without a partner in red. Partners are looked for among brackets of the same
  // colour (code, not comments or strings), at most MaxBracketDistance bytes away.
  static constexpr long MaxBracketDistance = long(1) << 20;
  void SetBracketHighlight(bool Value);
  // Moves the caret to the partner of the bracket beside it: behind the partner when the
  // bracket stood before the caret, in front of it otherwise. False when there is none.
  bool GotoMatchingBracket();
  // Enter keeps the indent of the line above, one level more after a line ending in "{"; Enter
  // between "{" and "}" puts the "}" on a line of its own below. A "}" typed as the first
  // character of a line takes the indent of its "{" line.
  bool AutoIndent() const { return FAutoIndent; }
  void SetAutoIndent(bool Value) { FAutoIndent = Value; }
  // A fold margin beside the line numbers, with the blocks the highlighter reports
  // (TSynCustomHighlighter::FoldChange); a click on a box folds or unfolds its block.
  bool CodeFolding() const { return FCodeFolding; }
  void SetCodeFolding(bool Value);
  // Zoom in points added to every font size, from MinZoom to MaxZoom; 0 is the fonts' own size.
  static constexpr int MinZoom = -10;
  static constexpr int MaxZoom = 20;
  int Zoom() const;
  void SetZoom(int Value);
  bool WordWrap() const;
  void SetWordWrap(bool Value);
  // Tabs are drawn TabWidth columns wide; with TabsToSpaces, Tab and the indent put in spaces.
  int TabWidth() const;
  void SetTabWidth(int Value);
  bool TabsToSpaces() const;
  void SetTabsToSpaces(bool Value);
  // Puts marker in front of every line of the selection (the caret's line when nothing is
  // selected) at the smallest indent among them, followed by a blank; when every line that is
  // not blank has the marker there already, takes it (and one blank after it) away. Blank lines
  // are left alone, and the whole change is one undo step.
  void ToggleLineComment(std::string_view marker);
  // The caret to the start of the 1-based line (clamped to the text), unfolded and scrolled into
  // the middle of the window when it was not shown.
  void GotoLine(int Line);

  // ---- completion list and call tips ----
  // Shows the rows (in this order) under the caret, the first typedLength bytes before the caret
  // being the part of the word already typed, which a chosen row replaces. Enter or Tab take the
  // selected row, Esc closes the list; typing goes on into the text.
  void ShowCompletionList(int typedLength, const std::vector<TSynCompletionRow>& rows);
  bool CompletionShowing() const;
  void CloseCompletion();
  // Pictures of the completion list, 16 pixels square, drawn with paint.
  void RegisterCompletionImage(int image, const std::function<void(QPainter&)>& paint);
  // A tip (GBK; lines end in LF) under the caret, from Column bytes to the left of it on.
  void ShowCallTip(std::string_view gbk, int Column = 0);
  bool CallTipShowing() const;
  void CloseCallTip();

  // ---- context menu ----
  // The menu shown by a right click (and the menu key) over the text; null: none.
  void SetPopupMenu(TPopupMenu* Value) { FPopupMenu = Value; }
  TPopupMenu* PopupMenu() const { return FPopupMenu; }

private:
  class TScintilla;
  friend class TSynGutter;
  friend class TScintilla;
  friend class TSynEditPrint;

  long Send(unsigned Message, unsigned long wParam = 0, long lParam = 0) const;
  long SendText(unsigned Message, unsigned long wParam, const char* Text) const;
  QsciScintillaBase* Widget() const;
  std::string_view TextRange(long start, long end) const;
  std::string Utf8Line(int Line) const;
  void SetUtf8Text(const std::string& utf8);
  std::string DecodeOrRaise(std::string_view gbk) const;

  void Modified(int modificationType, int linesAdded);
  void UpdateUi(int updated);
  void KeyPressed(int key, bool& handled);
  void StatusChanged(int changes);
  void CharAdded(int ch);
  void ZoomChanged();
  void WheelZoom(int steps);
  void ContextMenu(const QPoint& globalPos);
  bool FilesDropped(const std::vector<std::string>& files);

  // Editing aids.
  void SetupAids();
  void SetupFoldMargin();
  void UpdateActiveLine();
  void UpdateBrackets();
  long BracketBesideCaret(bool& before) const;
  long MatchingBracket(long Pos) const;
  int LevelAfter(int Line) const;
  void SetFoldLevel(int Line, int& Level, int change);
  void IndentNewLine();
  void IndentClosingBrace();
  int IndentOfLine(int Line) const;
  int IndentSize() const;

  // Highlighting.
  void HighlighterChanged(TSynCustomHighlighter* Sender) override;
  void HighlighterDestroying(TSynCustomHighlighter* Sender) override;
  void SetupStyles();
  void Restyle();
  void StyleNeeded(long position);
  void StylePlain(int first, int last);
  void StyleLines(int first, int last);
  int StyleLine(int Line, std::string_view utf8, TSynRange& range, char* styles);
  int StyleOf(const TSynHighlighterAttributes* attribute) const;
  void SetupDefaultStyle();
  void UpdateWordChars();

  // Special line colours.
  void UpdateSpecialLines();
  void MarkLines(const std::vector<int>& lines, TColor foreground, TColor background);

  void UpdateGutter();
  bool IsWordByte(unsigned char b) const;
  long SearchIn(const std::string& utf8, long from, long limit);
  long FindNext(const std::string& utf8, long from, TSynSearchOptions options);
  long FindWrapping(const std::string& utf8, long from, TSynSearchOptions options);
  int ReplaceAll(const std::string& search, const std::string& replace, TSynSearchOptions options);

  QPointer<TScintilla> FEdit;
  TSynGutter FGutter;
  QString FFontFamily = QStringLiteral("Courier New");
  int FFontHeight = 13;
  TSynCustomHighlighter* FHighlighter = nullptr;
  std::vector<TSynHighlighterAttributes*> FStyledAttributes;  // style n + 1 is attribute n
  TSynEditSearch* FSearchEngine = nullptr;
  TShortCut FContextHelpKey;
  TNotifyEvent FOnContextHelp;
  TNotifyEvent FOnChange;
  TStatusChangeEvent FOnStatusChange;
  TSpecialLineColorsEvent FOnSpecialLineColors;
  TCharAddedEvent FOnCharAdded;
  TNotifyEvent FOnZoom;
  TDropFilesEvent FOnDropFiles;
  TPopupMenu* FPopupMenu = nullptr;
  TColor FColor = RgbColor(255, 255, 255);
  TColor FFontColor = RgbColor(0, 0, 0);
  TColor FActiveLineColor = clNone;
  TColorMap FForegroundMap;
  long FBracketA = -1;               // the brackets highlighted now, -1 for none
  long FBracketB = -1;
  bool FBracketHighlight = false;
  bool FAutoIndent = false;
  bool FCodeFolding = false;
  TGbkLine FLine;                     // the line being styled, reused
  std::vector<TSynToken> FTokens;     // its tokens, reused
  std::vector<int> FMarkedLines;      // lines shown in special colours now (0-based)
  TColor FMarkedForeground = clNone;
  TColor FMarkedBackground = clNone;
  TTextFormat FFileFormat;
  uint64_t FChangeCount = 0;
  bool FInModification = false;
  bool FStyling = false;              // within StyleNeeded
  bool FSpecialLinesStale = false;
};
