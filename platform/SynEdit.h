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
class TSynEdit;

// The editor's plain-text search engine. Attaching one enables SearchReplace.
class TSynEditSearch : public TComponent {
public:
  using TComponent::TComponent;
};

enum TSynSearchOption : uint8_t {
  ssoMatchCase, ssoWholeWord, ssoBackwards, ssoEntireScope, ssoSelectedOnly, ssoReplace, ssoReplaceAll, ssoPrompt
};

class TSynSearchOptions {
public:
  TSynSearchOptions() = default;
  TSynSearchOptions(std::initializer_list<TSynSearchOption> Options) {
    for (TSynSearchOption O : Options) Include(O);
  }
  void Include(TSynSearchOption O) { FBits |= 1u << O; }
  bool Contains(TSynSearchOption O) const { return (FBits >> O) & 1u; }

private:
  uint32_t FBits = 0;
};

// The line-number gutter at the left edge.
class TSynGutter {
public:
  explicit TSynGutter(TSynEdit* Editor) : FEditor(Editor) {}
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  void SetFont(const QString& Family, int PixelHeight);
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
using TStatusChangeEvent = std::function<void(TComponent* Sender, int Changes)>;
// Asked for every line shown (1-based Line): Special true gives the whole line Foreground on
// Background in place of the highlighter's colours.
using TSpecialLineColorsEvent =
    std::function<void(TComponent* Sender, int Line, bool& Special, TColor& Foreground, TColor& Background)>;

class TSynEdit : public TComponent, private TSynHighlighterClient {
public:
  explicit TSynEdit(TComponent* AOwner);
  ~TSynEdit() override;

  QWidget* Handle() const;
  void SetFocus();

  // The whole text as GBK, every line followed by CR LF. Setting a text that is not valid GBK
  // raises ECodePageError and keeps the old text.
  std::string Text() const;
  void SetText(std::string_view Gbk);
  // Reads or writes a whole file. A file is GBK unless it is UTF-8 (see TTextFileCodec), and
  // its line ends are CR LF or LF; loading finds out which (FileFormat), saving writes the text
  // back in the same form. Loading a file that is neither valid GBK nor UTF-8 raises
  // ECodePageError (with the line and column), as does one larger than MaxFileSize or one that is
  // not a regular file (EFOpenError); file and editor then stay unchanged. Saving goes through
  // SaveFileReplacing, which never leaves a half-written file.
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName);
  // Loads bytes read from the file FileName (named in messages) as LoadFromFile does.
  void LoadFromBytes(std::string_view Bytes, const std::string& FileName);
  // The bytes SaveToFile writes.
  std::string FileBytes() const;
  TTextFormat FileFormat() const { return FFileFormat; }
  void SetFileFormat(TTextFormat Value) { FFileFormat = Value; }
  // The largest file LoadFromFile takes: the editor holds a text several times over (its bytes,
  // styles, undo), so larger files would exhaust the memory of an ordinary machine.
  static constexpr uint64_t MaxFileSize = uint64_t(256) << 20;
  int LineCount() const;
  std::string Lines(int Index) const;
  // The first character of the text that GBK lacks (GB18030 keeps it in four bytes): its
  // 1-based line and byte column; false when there is none.
  bool FindNonGbkChar(int& Line, int& Column) const;

  std::string SelText() const;
  void SetSelText(std::string_view Gbk);
  bool SelAvail() const;
  int CaretX() const;
  int CaretY() const;
  // Moves the caret to the 1-based line and GBK byte column, scrolling it into view.
  void SetCaretXY(int X, int Y);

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

  void SetFont(const QString& Family, int PixelHeight);
  TSynGutter& Gutter() { return FGutter; }
  void SetScrollBars(bool Horizontal, bool Vertical);
  void SetBorder(bool Visible);
  // The key of the context-help command (F1 until moved) and its handler; without a handler
  // the key does nothing.
  void SetContextHelpKey(TShortCut Key) { FContextHelpKey = Key; }
  TShortCut ContextHelpKey() const { return FContextHelpKey; }
  void SetOnContextHelp(TNotifyEvent Handler) { FOnContextHelp = std::move(Handler); }

  TSynCustomHighlighter* Highlighter() const { return FHighlighter; }
  // Attaching scans every line again (lazily, as lines are shown); null paints plain text.
  void SetHighlighter(TSynCustomHighlighter* Value);
  TSynEditSearch* SearchEngine() const { return FSearchEngine; }
  void SetSearchEngine(TSynEditSearch* Value) { FSearchEngine = Value; }
  // Searches from the caret towards the end. Without ssoReplaceAll it selects the first match;
  // with it, it replaces every match up to the end as one undo step. Answers the number of
  // matches; an empty search text finds nothing.
  int SearchReplace(std::string_view Search, std::string_view Replace, TSynSearchOptions Options);

  void SetOnChange(TNotifyEvent Handler) { FOnChange = std::move(Handler); }
  void SetOnStatusChange(TStatusChangeEvent Handler) { FOnStatusChange = std::move(Handler); }
  void SetOnSpecialLineColors(TSpecialLineColorsEvent Handler) { FOnSpecialLineColors = std::move(Handler); }

private:
  class TScintilla;
  friend class TSynGutter;
  friend class TScintilla;

  long Send(unsigned Message, unsigned long WParam = 0, long LParam = 0) const;
  std::string_view TextRange(long Start, long End) const;
  std::string Utf8Line(int Line) const;
  void SetUtf8Text(const std::string& Utf8);
  std::string DecodeOrRaise(std::string_view Gbk) const;

  void Modified(int ModificationType, int LinesAdded);
  void UpdateUi(int Updated);
  void KeyPressed(int Key, bool& Handled);
  void StatusChanged(int Changes);

  // Highlighting.
  void HighlighterChanged(TSynCustomHighlighter* Sender) override;
  void HighlighterDestroying(TSynCustomHighlighter* Sender) override;
  void SetupStyles();
  void Restyle();
  void StyleNeeded(long Position);
  void StylePlain(int First, int Last);
  void StyleLines(int First, int Last);
  int StyleLine(int Line, std::string_view Utf8, TSynRange& Range, char* Styles);
  int StyleOf(const TSynHighlighterAttributes* Attribute) const;
  void SetupDefaultStyle();
  void UpdateWordChars();

  // Special line colours.
  void UpdateSpecialLines();
  void MarkLines(const std::vector<int>& Lines, TColor Foreground, TColor Background);

  void UpdateGutter();
  bool IsWordByte(unsigned char B) const;
  long FindNext(const std::string& Utf8, long From, TSynSearchOptions Options);
  int ReplaceAll(const std::string& Search, const std::string& Replace, TSynSearchOptions Options);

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
  TGbkLine FLine;                     // the line being styled, reused
  std::vector<TSynToken> FTokens;     // its tokens, reused
  std::vector<int> FMarkedLines;      // lines shown in special colours now (0-based)
  TColor FMarkedForeground = clNone;
  TColor FMarkedBackground = clNone;
  TTextFormat FFileFormat;
  bool FInModification = false;
  bool FSpecialLinesStale = false;
};
