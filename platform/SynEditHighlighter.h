#pragma once
// The editor component's highlighter base and its colour attributes.
//
// How an editor drives a highlighter. The editor attaches itself with AttachEditor and from then
// on is told through HighlighterChanged whenever an attribute or Enabled changes; it then scans
// every line again and repaints. For each line n that it scans or paints it:
//   1. sets the range: ClearRange before line 0 and before a scan of the whole document,
//      otherwise RestoreRange with the range it stored for line n - 1;
//   2. calls StartLine with the line's bytes, their length and n. The byte at Line[Length] must
//      be 0 (the lexer reads up to that byte and never past it), and the bytes must stay alive
//      and unchanged until the line's tokens are read. The first token is ready on return;
//   3. until AtLineEnd: reads TokenStart, TokenLength (or TokenText) and TokenAttribute or
//      CurrentTokenKind, paints or styles those bytes, and calls NextToken;
//   4. stores CurrentRange for line n. After an edit it goes on with the following lines until a
//      line's new range equals the one stored for it.
// A token is a start offset and a length in the line (bytes, from 0). TokenAttribute answers
// null where the editor's own font and colours apply. Before it is destroyed the highlighter
// tells every attached editor through HighlighterDestroying, so no editor keeps a dangling one.

#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"

// A colour as 0x00BBGGRR; clNone means "the editor's own colour applies".
using TColor = int32_t;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor RgbColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
constexpr uint8_t RedOf(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GreenOf(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t BlueOf(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of font styles.
class TFontStyles {
public:
  constexpr TFontStyles() = default;
  constexpr TFontStyles(std::initializer_list<TFontStyle> styles) {
    for (TFontStyle s : styles) FBits |= Bit(s);
  }
  constexpr bool Contains(TFontStyle S) const { return (FBits & Bit(S)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr bool operator==(const TFontStyles&) const = default;

private:
  static constexpr uint8_t Bit(TFontStyle S) { return static_cast<uint8_t>(1u << S); }
  uint8_t FBits = 0;
};

// The bytes that make up a word for the editor's word-wise operations.
using TSynIdentChars = std::bitset<256>;

// The range a highlighter carries from the end of one line to the start of the next.
using TSynRange = int32_t;

// Roles asked of DefaultAttribute.
constexpr int32_t SYN_ATTR_COMMENT = 0;
constexpr int32_t SYN_ATTR_IDENTIFIER = 1;
constexpr int32_t SYN_ATTR_KEYWORD = 2;
constexpr int32_t SYN_ATTR_STRING = 3;
constexpr int32_t SYN_ATTR_WHITESPACE = 4;
constexpr int32_t SYN_ATTR_SYMBOL = 5;

// How a token looks: a name fixed at creation, foreground, background and font styles. The
// change event is raised only when a value really changes. The values saved by SaveDefaultValues
// are the defaults; a value equal to its default needs no storing.
class TSynHighlighterAttributes {
public:
  explicit TSynHighlighterAttributes(std::string Name) : FName(std::move(Name)) {}
  TSynHighlighterAttributes(const TSynHighlighterAttributes&) = delete;
  TSynHighlighterAttributes& operator=(const TSynHighlighterAttributes&) = delete;

  const std::string& Name() const { return FName; }
  TColor Foreground() const { return FForeground; }
  TColor Background() const { return FBackground; }
  TFontStyles Style() const { return FStyle; }
  void SetForeground(TColor Value);
  void SetBackground(TColor Value);
  void SetStyle(TFontStyles Value);
  // Takes the colours and styles of Source (not its name); one change event when any differs.
  void Assign(const TSynHighlighterAttributes& Source);

  void SaveDefaultValues();
  bool ForegroundNeedsStoring() const { return FForeground != FDefaultForeground; }
  bool BackgroundNeedsStoring() const { return FBackground != FDefaultBackground; }
  bool StyleNeedsStoring() const { return !(FStyle == FDefaultStyle); }

  void SetOnChange(std::function<void(TSynHighlighterAttributes*)> handler) {
    FOnChange = std::move(handler);
  }

private:
  void Changed();

  std::string FName;
  TColor FForeground = clNone;
  TColor FBackground = clNone;
  TFontStyles FStyle;
  TColor FDefaultForeground = clNone;
  TColor FDefaultBackground = clNone;
  TFontStyles FDefaultStyle;
  std::function<void(TSynHighlighterAttributes*)> FOnChange;
};

class TSynCustomHighlighter;

// One token of a line, as ScanLine hands it out.
struct TSynToken {
  int32_t Start;
  int32_t Length;
  TSynHighlighterAttributes* Attribute;  // null where the editor's own colours apply
};

// What an attached editor is told by its highlighter.
class TSynHighlighterClient {
public:
  // An attribute or Enabled changed: scan every line again and repaint.
  virtual void HighlighterChanged(TSynCustomHighlighter* Sender) = 0;
  // The highlighter is being destroyed: drop every reference to it.
  virtual void HighlighterDestroying(TSynCustomHighlighter* Sender) = 0;

protected:
  ~TSynHighlighterClient() = default;
};

// The highlighter base: a component that owns its registered attributes and relays their
// changes to the attached editors. Descendants supply the lexer.
class TSynCustomHighlighter : public TComponent {
public:
  explicit TSynCustomHighlighter(TComponent* AOwner) : TComponent(AOwner) {}
  ~TSynCustomHighlighter() override;

  // Registered attributes, in the order of registration.
  int AttrCount() const { return static_cast<int>(FAttributes.size()); }
  TSynHighlighterAttributes* Attribute(int Index) const;
  TSynHighlighterAttributes* AttributeByName(std::string_view Name) const;

  virtual TSynHighlighterAttributes* DefaultAttribute(int32_t role) const = 0;
  virtual std::string DefaultFilter() const { return FDefaultFilter; }
  virtual void SetDefaultFilter(std::string Value) { FDefaultFilter = std::move(Value); }
  virtual bool FilterNeedsStoring() const { return true; }
  virtual TSynIdentChars WordChars() const;
  virtual std::string SampleSource() const { return {}; }
  virtual void SetSampleSource(std::string /*Value*/) {}
  virtual bool IsKeyword(std::string_view /*Word*/) const { return false; }
  virtual bool UseUserSettings(int /*SettingIndex*/) { return false; }

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);

  // The lexer. Line[Length] must be 0; see the comment at the top of this file.
  virtual void StartLine(const char* Line, int32_t length, int32_t lineNumber) = 0;
  void StartLine(const std::string& Line, int32_t lineNumber) {
    StartLine(Line.c_str(), static_cast<int32_t>(Line.size()), lineNumber);
  }
  // The lexer keeps a view of the line, so a temporary text will not do.
  void StartLine(std::string&& Line, int32_t lineNumber) = delete;
  void StartLine(const char* Line, int32_t lineNumber) {
    StartLine(Line, Line != nullptr ? static_cast<int32_t>(std::strlen(Line)) : 0, lineNumber);
  }
  virtual void NextToken() = 0;
  virtual bool AtLineEnd() const = 0;
  virtual int32_t TokenStart() const = 0;
  virtual int32_t TokenLength() const = 0;
  virtual std::string TokenText() const = 0;
  virtual TSynHighlighterAttributes* TokenAttribute() const = 0;
  virtual int32_t CurrentTokenKind() const = 0;
  virtual TSynRange CurrentRange() const { return 0; }
  virtual void RestoreRange(TSynRange /*Value*/) {}
  virtual void ClearRange() {}
  // A whole line at once: StartLine, then every token up to the line end appended to Tokens,
  // exactly as the token-by-token operations give them; CurrentRange afterwards is the line's
  // end range. An editor that styles many lines calls this once per line rather than five
  // virtual operations per token; a highlighter overrides it with a loop of its own.
  virtual void ScanLine(const char* Line, int32_t length, int32_t lineNumber, std::vector<TSynToken>& tokens);
  // Folding: by how much a line scanned with ScanLine changes the nesting of foldable blocks,
  // from its bytes, its tokens and the ranges at its start and end. Positive opens blocks,
  // negative closes them; a highlighter that knows no blocks answers 0.
  virtual int32_t FoldChange(const char* /*Line*/, const std::vector<TSynToken>& /*Tokens*/, TSynRange /*StartRange*/,
                             TSynRange /*EndRange*/) const {
    return 0;
  }

  // Editors that want to hear of changes. Attaching twice counts once.
  void AttachEditor(TSynHighlighterClient* editor);
  void DetachEditor(TSynHighlighterClient* editor);

protected:
  // Takes ownership; names are unique (EListError otherwise).
  void AddAttribute(std::unique_ptr<TSynHighlighterAttributes> attribute);
  // Hooks every registered attribute's change event to DefHighlightChange and saves the
  // attributes' present values as their defaults.
  void SetAttributesOnChange();
  // Tells every attached editor to scan again and repaint.
  void DefHighlightChange();

private:
  std::vector<std::unique_ptr<TSynHighlighterAttributes>> FAttributes;
  std::vector<TSynHighlighterClient*> FEditors;
  std::string FDefaultFilter;
  bool FEnabled = true;
};
