#pragma once
// The Ovrel highlighter: a lexer for scripts and server pages and the colour attributes of its
// token kinds.
//
// The lexer splits one line at a time into tokens and keeps, per line, the state reached at the
// line's end (range and opening quote count), so that block comments, strings and the page text
// of server pages run over lines. A line n from 1 on starts in the state recorded for line n - 1;
// line 0 starts in page text for a server page, in script code otherwise. All offsets count bytes
// from 0; the line text ends at its first zero byte.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KeywordIndex.h"
#include "SynEditHighlighter.h"

namespace LexerBytes {
struct TStartRule;
struct TPlainWindow;
struct TRuleToken;
}

// The numbers are what CurrentTokenKind answers.
enum TTokenKind : uint8_t {
  tkComment,     // a line comment, the "/*" of a block comment, or a piece of its body
  tkIdentifier,  // a word not in KeywordList
  tkKey,         // a word in KeywordList
  tkLineEnd,     // no more tokens on this line
  tkSpace,       // blanks and control bytes, or a line break
  tkString,      // opening quotes, or a piece of content ending with the closing quotes
  tkChar,        // a character literal in apostrophes
  tkNumber,      // decimal or hexadecimal
  tkText,        // page text of a server page, and the script delimiters
  tkUnknown,     // any other byte or double-byte character
};

// The state between tokens, carried from the end of a line to the start of the next.
enum TRangeState : uint8_t {
  rsScript,
  rsBlockComment,
  rsString,     // opened by one double quote; a backslash escapes the next byte
  rsRawString,  // opened by R" or by three or more double quotes; no escapes
  rsPageText,   // server page text outside a script block
};

struct TLineState {
  TRangeState Range = rsScript;
  int32_t QuoteCount = 0;
};

// The process-wide keyword list: comma-separated entries; a word is a keyword when it equals an
// entry byte for byte. It starts with the built-in list and is replaced once at start with the
// kernel's list. Not thread-safe: written and read on the user-interface thread only.
const std::string& KeywordList();
void SetKeywordList(std::string Text);
bool IsInKeywordList(std::string_view word);

class TSynOvrel final : public TSynCustomHighlighter {
public:
  explicit TSynOvrel(TComponent* AOwner);

  static std::string LanguageTitle() { return "Ovrel Script"; }

  // Published properties. Writing an attribute property copies the given attribute's colours
  // and styles into the highlighter's own attribute, which stays registered and owned.
  TSynHighlighterAttributes* CommentAttri() const { return FKindAttri[tkComment]; }
  TSynHighlighterAttributes* IdentifierAttri() const { return FKindAttri[tkIdentifier]; }
  TSynHighlighterAttributes* KeyAttri() const { return FKindAttri[tkKey]; }
  TSynHighlighterAttributes* SpaceAttri() const { return FKindAttri[tkSpace]; }
  TSynHighlighterAttributes* StringAttri() const { return FKindAttri[tkString]; }
  TSynHighlighterAttributes* CharAttri() const { return FKindAttri[tkChar]; }
  TSynHighlighterAttributes* NumberAttri() const { return FKindAttri[tkNumber]; }
  TSynHighlighterAttributes* UnknownAttri() const { return FKindAttri[tkUnknown]; }
  void SetCommentAttri(const TSynHighlighterAttributes& v) { CommentAttri()->Assign(v); }
  void SetIdentifierAttri(const TSynHighlighterAttributes& v) { IdentifierAttri()->Assign(v); }
  void SetKeyAttri(const TSynHighlighterAttributes& v) { KeyAttri()->Assign(v); }
  void SetSpaceAttri(const TSynHighlighterAttributes& v) { SpaceAttri()->Assign(v); }
  void SetStringAttri(const TSynHighlighterAttributes& v) { StringAttri()->Assign(v); }
  void SetCharAttri(const TSynHighlighterAttributes& v) { CharAttri()->Assign(v); }
  void SetNumberAttri(const TSynHighlighterAttributes& v) { NumberAttri()->Assign(v); }
  void SetUnknownAttri(const TSynHighlighterAttributes& v) { UnknownAttri()->Assign(v); }
  // Page text and the script delimiters: registered like the others, but no published property.
  TSynHighlighterAttributes* TextAttri() const { return FKindAttri[tkText]; }
  // The server-page flag. Writing it does not scan again: the owner has the editor do that.
  bool IsOvp() const { return FIsOvp; }
  void SetIsOvp(bool Value);
  bool IgnoreTagCase() const { return FIgnoreTagCase; }
  void SetIgnoreTagCase(bool Value) { FIgnoreTagCase = Value; }

  TSynHighlighterAttributes* DefaultAttribute(int32_t role) const override;
  bool FilterNeedsStoring() const override;
  TSynIdentChars WordChars() const override;

  using TSynCustomHighlighter::StartLine;
  void StartLine(const char* Line, int32_t length, int32_t lineNumber) override;
  void NextToken() override;
  bool AtLineEnd() const override { return FTokenKind == tkLineEnd; }
  int32_t TokenStart() const override { return FTokenPos; }
  int32_t TokenLength() const override { return FScanPos - FTokenPos; }
  std::string TokenText() const override;
  TSynHighlighterAttributes* TokenAttribute() const override;
  int32_t CurrentTokenKind() const override { return FTokenKind; }
  TSynRange CurrentRange() const override { return FRange; }
  void RestoreRange(TSynRange Value) override;
  void ClearRange() override { FRange = rsScript; }
  void ScanLine(const char* Line, int32_t length, int32_t lineNumber, std::vector<TSynToken>& tokens) override;
  // Braces of script code open and close blocks; so does a block comment that runs over lines.
  int32_t FoldChange(const char* Line, const std::vector<TSynToken>& tokens, TSynRange startRange,
                     TSynRange endRange) const override;

  // The state reached on every line scanned so far, indexed by line number.
  const std::vector<TLineState>& LineStates() const { return FLineStates; }
  int32_t QuoteCount() const { return FQuoteCount; }

private:
  void RecordState() {
    if (FLineEntry == nullptr) CoverLine();
    if (FLineEntry == nullptr) return;
    FLineEntry->Range = FRange;
    FLineEntry->QuoteCount = FQuoteCount;
  }
  void CoverLine();
  void BeginLine(const char* Line, int32_t length, int32_t lineNumber);
  [[gnu::noinline]] void GrowLineStates(size_t lines);
  void ScanToken();
  void ScanRun(const LexerBytes::TStartRule& rule);
  void ScanRange();
  void ScanScript();
  void ScanSpecial();
  TTokenKind KindOfWord() const { return KindOfWord(FTokenPos, FScanPos); }
  TTokenKind KindOfWord(int32_t start, int32_t end) const {
    const char* word = reinterpret_cast<const char*>(FLineText) + start;
    return FKeywords->ContainsWord(word, static_cast<size_t>(end - start)) ? tkKey : tkIdentifier;
  }
  int32_t ScanPlainRuns(LexerBytes::TPlainWindow& window, int32_t Pos, std::vector<TSynToken>& tokens);
  bool ScanLineEnd();
  void ScanWordOrRawMark();
  void ScanNumber();
  void ScanUnknown();
  void ScanStringBody();
  void Take(const LexerBytes::TRuleToken& token);
  void ScanCommentBody();
  void ScanPageText();
  bool DelimiterAt(int32_t Pos, const char* delimiter) const;
  bool ClosingDelimiterAt(int32_t Pos) const;
  bool OpeningDelimiterAt(int32_t Pos) const;
  bool IsLineEnd(int32_t Pos) const;

  // The attribute of each token kind; none for tkLineEnd. The "Text" attribute, for page text,
  // is registered like the others but not published.
  std::array<TSynHighlighterAttributes*, tkUnknown + 1> FKindAttri{};
  const TKeywordIndex* FKeywords;  // the index of KeywordList, which stays at one address

  const unsigned char* FLineText;  // the caller's bytes, ended by a zero byte; not owned
  int32_t FLineLimit = 1;  // bytes that may be read: the line and the zero after it
  int32_t FLineNumber = 0;
  int32_t FScanPos = 0;
  int32_t FTokenPos = 0;
  TTokenKind FTokenKind = tkLineEnd;
  TRangeState FRange = rsScript;
  int32_t FQuoteCount = 0;
  std::vector<TLineState> FLineStates;
  TLineState* FLineEntry = nullptr;  // the current line's entry, once the table covers it
  bool FIsOvp = false;
  bool FIgnoreTagCase = true;
};
