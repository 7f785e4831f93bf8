#include "synOvrel.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "KeywordIndex.h"
#include "LexerBytes.h"

using namespace LexerBytes;

namespace {

const char* const BuiltInKeywords =
    "__here__,and,bool,break,case,catch,char,class,const,continue,default,do,else,eol,false,"
    "finally,float,for,if,import,int,ovrel,main,new,nil,not,object,or,private,property,public,"
    "return,sizeof,string,switch,sys,this,throw,time,true,try,type,variant,void,while,__file__,"
    "__ifile__,__xcode__,__func__,__line__,__error__,__events__,interface,delete,object,in,"
    "include,as,is,begin,end,then,syntax,extend";

const char* const OvrelFilter = "Ovrel (*.ov,*.ovp)|*.ov;*.ovp";

constexpr TColor clOlive = RgbColor(128, 128, 0);
constexpr TColor clNavy = RgbColor(0, 0, 128);
constexpr TColor clGray = RgbColor(128, 128, 128);

// The attributes in the order of their creation and registration.
struct TAttributeRow {
  TTokenKind Kind;
  const char* Name;
  TColor Foreground;
  TFontStyles Style;
};
const TAttributeRow AttributeTable[] = {
    {tkComment, "Comment", clOlive, {}},
    {tkIdentifier, "Identifier", clNone, {}},
    {tkKey, "Reserved Word", clNone, {fsBold}},
    {tkSpace, "Space", clNone, {}},
    {tkString, "String", clNavy, {}},
    {tkNumber, "Number", RgbColor(255, 128, 64), {}},
    {tkChar, "Character", clNavy, {}},
    {tkUnknown, "Unknown Word", clNone, {}},
    {tkText, "Text", clGray, {}},
};

// Reading at the end of a null line still gives the terminating zero.
const unsigned char EmptyLine[1] = {0};

TKeywordIndex& Keywords() {
  static TKeywordIndex index{BuiltInKeywords};
  return index;
}

}  // namespace

const std::string& KeywordList() { return Keywords().List(); }

void SetKeywordList(std::string Text) { Keywords() = TKeywordIndex(std::move(Text)); }

bool IsInKeywordList(std::string_view word) { return Keywords().Contains(word); }

TSynOvrel::TSynOvrel(TComponent* AOwner)
    : TSynCustomHighlighter(AOwner), FKeywords(&Keywords()), FLineText(EmptyLine) {
  for (const TAttributeRow& row : AttributeTable) {
    auto attribute = std::make_unique<TSynHighlighterAttributes>(row.Name);
    attribute->SetForeground(row.Foreground);
    attribute->SetStyle(row.Style);
    FKindAttri[row.Kind] = attribute.get();
    AddAttribute(std::move(attribute));
  }
  SetAttributesOnChange();
  SetDefaultFilter(OvrelFilter);
}

void TSynOvrel::SetIsOvp(bool Value) {
  FIsOvp = Value;
  if (Value)
    FRange = rsPageText;
  else if (FRange == rsPageText)
    FRange = rsScript;
}

TSynHighlighterAttributes* TSynOvrel::DefaultAttribute(int32_t role) const {
  switch (role) {
    case SYN_ATTR_COMMENT: return CommentAttri();
    case SYN_ATTR_IDENTIFIER: return IdentifierAttri();
    case SYN_ATTR_KEYWORD: return KeyAttri();
    case SYN_ATTR_STRING: return StringAttri();
    case SYN_ATTR_WHITESPACE: return SpaceAttri();
    default: return nullptr;
  }
}

bool TSynOvrel::FilterNeedsStoring() const { return DefaultFilter() != OvrelFilter; }

TSynIdentChars TSynOvrel::WordChars() const {
  TSynIdentChars chars;
  for (int b = 0; b < 256; ++b) chars.set(static_cast<size_t>(b), Has(static_cast<unsigned char>(b), bfWord));
  return chars;
}

std::string TSynOvrel::TokenText() const {
  return std::string(reinterpret_cast<const char*>(FLineText) + FTokenPos,
                     static_cast<size_t>(FScanPos - FTokenPos));
}

TSynHighlighterAttributes* TSynOvrel::TokenAttribute() const {
  return FTokenKind < FKindAttri.size() ? FKindAttri[FTokenKind] : nullptr;
}

void TSynOvrel::RestoreRange(TSynRange Value) {
  FRange = static_cast<TRangeState>(Value & 0xFF);
}

// Braces are tokens of their own kind (unknown: any other byte); in comments, strings and page
// text they belong to tokens of those kinds and do not count.
int32_t TSynOvrel::FoldChange(const char* Line, const std::vector<TSynToken>& tokens, TSynRange startRange,
                              TSynRange endRange) const {
  int32_t change = 0;
  const TSynHighlighterAttributes* symbol = FKindAttri[tkUnknown];
  for (const TSynToken& token : tokens) {
    if (token.Attribute != symbol) continue;
    for (int32_t i = token.Start; i < token.Start + token.Length; ++i)
      change += Line[i] == '{' ? 1 : Line[i] == '}' ? -1 : 0;
  }
  bool commentBefore = (startRange & 0xFF) == rsBlockComment;
  bool commentAfter = (endRange & 0xFF) == rsBlockComment;
  return change + (commentAfter && !commentBefore) - (commentBefore && !commentAfter);
}

// A negative line number (never passed by the editor) starts like a line whose predecessor was
// never scanned, and records nothing.
void TSynOvrel::StartLine(const char* Line, int32_t length, int32_t lineNumber) {
  BeginLine(Line, length, lineNumber);
  NextToken();
}

// StartLine up to its first token. The line's entry is not written here: the first token's
// record overwrites it before anyone can read it.
[[gnu::always_inline]] inline void TSynOvrel::BeginLine(const char* Line, int32_t length, int32_t lineNumber) {
  FLineText = Line != nullptr ? reinterpret_cast<const unsigned char*>(Line) : EmptyLine;
  FLineLimit = Line != nullptr && length > 0 && length < INT32_MAX ? length + 1 : 1;
  FScanPos = 0;
  FLineNumber = lineNumber;
  FLineEntry = nullptr;
  if (lineNumber < 0) {
    FRange = rsScript;
    FQuoteCount = 0;
    return;
  }
  size_t line = static_cast<size_t>(lineNumber);
  if (FLineStates.size() <= line) GrowLineStates(line + 1);
  FLineEntry = &FLineStates[line];
  if (line > 0) {
    const TLineState& before = FLineEntry[-1];
    FRange = before.Range;
    FQuoteCount = before.QuoteCount;
  } else {
    FRange = FIsOvp ? rsPageText : rsScript;
  }
}

void TSynOvrel::GrowLineStates(size_t lines) { FLineStates.resize(lines); }

// Grows the table to cover the line; FLineEntry then points at the line's entry until the table
// grows again, which only a StartLine can make it do. Only a NextToken before any StartLine
// gets here.
void TSynOvrel::CoverLine() {
  if (FLineNumber < 0) return;
  size_t line = static_cast<size_t>(FLineNumber);
  if (FLineStates.size() <= line) FLineStates.resize(line + 1);
  FLineEntry = &FLineStates[line];
}

// Inlined into NextToken: this is the path of most tokens.
[[gnu::always_inline]] inline void TSynOvrel::ScanRun(const TStartRule& rule) {
  FScanPos = SkipWhile(FLineText, FScanPos + 1, RunFlags[rule.Run]);
  FTokenKind = rule.Kind == tkIdentifier ? KindOfWord() : rule.Kind;
}

// Most tokens of script code are a word, blanks, digits or one operator byte, and take the
// short way; every other token, and every other range, takes ScanRange.
[[gnu::always_inline]] inline void TSynOvrel::ScanToken() {
  FTokenPos = FScanPos;
  unsigned char b = FLineText[FScanPos];
  const TStartRule& rule = Tables.Start[b];
  if (FRange == rsScript && !rule.Special)
    ScanRun(rule);
  else if (b == 0 && FRange <= rsPageText)
    FTokenKind = tkLineEnd;  // in every range; the range stays
  else
    ScanRange();
}

void TSynOvrel::NextToken() {
  ScanToken();
  RecordState();
}

namespace {

// The kind of a plain token by its first byte; words are told from keywords afterwards.
constexpr std::array<TTokenKind, 256> MakePlainKinds() {
  std::array<TTokenKind, 256> kinds{};
  for (int b = 0; b < 256; ++b) kinds[static_cast<size_t>(b)] = StartRuleOf(b).Kind;
  return kinds;
}
constexpr std::array<TTokenKind, 256> PlainKinds = MakePlainKinds();

}  // namespace

// The tokens of script code from Pos on, as NextToken gives them, up to the line's end or the
// first token left to the token scanner: runs of plain tokens (words, blanks, numbers, single
// operator bytes) found many at a time, and between them the tokens of MarkedToken's rules
// (comments, a slash alone, character literals, string openings) and the rest of a string
// opened by one quote. A comment or string that goes on sets the range.
// The window is refilled when Pos leaves it or a token may run past its end; a token that runs
// past a whole window is left to the token scanner.
[[gnu::always_inline]] inline int32_t TSynOvrel::ScanPlainRuns(TPlainWindow& window, int32_t Pos, std::vector<TSynToken>& tokens) {
  TSynHighlighterAttributes* const* const attributes = FKindAttri.data();
  const TKeywordIndex& keywords = *FKeywords;
  for (;;) {
    int first = Pos - window.Base;
    if (first < 0 || first >= window.Count) {
      window.Fill(Pos);
      first = 0;
    }
    const TPlainSplit split = SplitWindow(window, first);
    const unsigned char* const bytes = window.Bytes;
    const int32_t base = window.Base;
    const uint64_t endBit = uint64_t{1} << split.End;
    // The keywords first, in a loop over the words alone: a test of the kind inside the loop
    // over all tokens would mispredict at every other word.
    uint64_t keys = 0;
    for (uint64_t words = split.Words; words != 0; words &= words - 1) {
      int at = std::countr_zero(words);
      int32_t start = base + at, end = base + std::countr_zero((split.Starts & (~uint64_t{1} << at)) | endBit);
      size_t length = static_cast<size_t>(end - start);
      bool key = length <= keywords.ShortLength()
                     ? keywords.ContainsShortWord(WindowWordKey(window, start, end), length)
                     : keywords.ContainsWord(reinterpret_cast<const char*>(bytes) + start, length);
      keys |= uint64_t{key} << at;
    }
    for (uint64_t starts = split.Starts; starts != 0;) {
      int at = std::countr_zero(starts);
      starts &= starts - 1;
      int32_t start = base + at, end = base + std::countr_zero(starts | endBit);
      unsigned kind = PlainKinds[bytes[start]] + (keys >> at & 1);
      tokens.push_back({start, end - start, attributes[kind]});
    }
    Pos = window.Base + split.End;
    if (!split.Stopped) {
      if (split.Starts == 0 && first == 0) return Pos;
      window.Count = 0;  // the token at Pos may run past the window: refill there
      continue;
    }
    // The commonest tokens of script code that need a closer look are taken here too, by the
    // token scanner's own rules.
    TRuleToken token;
    if (!MarkedToken(FLineText, Pos, FLineLimit, FQuoteCount, token)) return Pos;
    tokens.push_back({Pos, token.End - Pos, attributes[token.Kind]});
    Pos = token.End;
    if (token.Range == rsString && !IsLineEnd(Pos)) {
      token = StringBodyToken(FLineText, Pos, FLineLimit, rsString, FQuoteCount);
      tokens.push_back({Pos, token.End - Pos, attributes[tkString]});
      Pos = token.End;
    }
    if (token.Range != rsScript) {
      FRange = token.Range;  // a comment or string goes on: the token scanner takes the rest
      return Pos;
    }
    if (token.Kind == tkComment) return Pos;  // a line comment ends the line's script code
  }
}

// The class is final, so these calls bind statically and the scan runs without a virtual call
// per token. The plain tokens of script code are found many at a time; the line's state is
// recorded once at its end, as nothing can read it in between.
void TSynOvrel::ScanLine(const char* Line, int32_t length, int32_t lineNumber, std::vector<TSynToken>& tokens) {
  BeginLine(Line, length, lineNumber);
  TPlainWindow window(FLineText, FLineLimit);
  for (;;) {
    if (FRange == rsScript && !Tables.Start[FLineText[FScanPos]].Special)
      FScanPos = ScanPlainRuns(window, FScanPos, tokens);
    if (FLineText[FScanPos] == 0) break;  // the line end, in every range
    FTokenPos = FScanPos;
    ScanRange();  // what ScanToken does where the short way stopped
    tokens.push_back({FTokenPos, FScanPos - FTokenPos, FKindAttri[FTokenKind]});
  }
  FTokenPos = FScanPos;
  FTokenKind = tkLineEnd;
  RecordState();
}

[[gnu::noinline]] void TSynOvrel::ScanRange() {
  switch (FRange) {
    case rsPageText: ScanPageText(); break;
    case rsBlockComment: ScanCommentBody(); break;
    case rsString:
    case rsRawString: ScanStringBody(); break;
    default: ScanScript(); break;
  }
}

bool TSynOvrel::IsLineEnd(int32_t Pos) const { return Has(FLineText[Pos], bfLineEnd); }

// A range other than script code (only RestoreRange can set one) is scanned as script code but
// cannot close a script block.
void TSynOvrel::ScanScript() {
  if (FRange == rsScript && FIsOvp && ClosingDelimiterAt(FScanPos)) {
    FScanPos += 2;
    FTokenKind = tkText;
    FRange = rsPageText;
    return;
  }
  FRange = rsScript;
  const TStartRule& rule = Tables.Start[FLineText[FScanPos]];
  if (rule.Special)
    ScanSpecial();
  else
    ScanRun(rule);
}

void TSynOvrel::ScanSpecial() {
  TRuleToken token;
  if (MarkedToken(FLineText, FScanPos, FLineLimit, FQuoteCount, token)) {
    Take(token);
    return;
  }
  switch (Tables.Class[FLineText[FScanPos]]) {
    case bcLineEnd: ScanLineEnd(); break;
    case bcDigit: ScanNumber(); break;
    case bcLetter: ScanWordOrRawMark(); break;
    default: ScanUnknown(); break;
  }
}

// The token of a line-end byte, the same in every range; false when there is none here.
bool TSynOvrel::ScanLineEnd() {
  switch (FLineText[FScanPos]) {
    case 0: FTokenKind = tkLineEnd; return true;
    case 10: FTokenKind = tkSpace; ++FScanPos; return true;
    case 13:
      FTokenKind = tkSpace;
      ++FScanPos;
      if (FLineText[FScanPos] == 10) ++FScanPos;
      return true;
    default: return false;
  }
}

void TSynOvrel::Take(const TRuleToken& token) {
  FScanPos = token.End;
  FTokenKind = token.Kind;
  FRange = token.Range;
}

void TSynOvrel::ScanWordOrRawMark() {
  if (FLineText[FScanPos] == 'R' && FLineText[FScanPos + 1] == '"') {
    Take(StringOpeningToken(FLineText, FScanPos + 1, true, FQuoteCount));
  } else {
    ScanRun(Tables.Start[static_cast<unsigned char>('a')]);  // the rule of every other word
  }
}

// No sign, fraction or exponent: "3.14" is three tokens.
void TSynOvrel::ScanNumber() {
  FTokenKind = tkNumber;
  unsigned char first = FLineText[FScanPos++];
  unsigned char next = FLineText[FScanPos];
  uint16_t digits = bfDecimal;
  if (first == '0' && (next == 'x' || next == 'X')) {
    ++FScanPos;
    digits = bfHex;
  }
  FScanPos = SkipWhile(FLineText, FScanPos, digits);
}

// A double-byte character is one token, unless its lead byte ends the line text.
void TSynOvrel::ScanUnknown() {
  FTokenKind = tkUnknown;
  bool doubleByte = IsLeadByte(FLineText[FScanPos]) && FLineText[FScanPos + 1] != 0;
  FScanPos += doubleByte ? 2 : 1;
}

void TSynOvrel::ScanStringBody() {
  if (!ScanLineEnd()) Take(StringBodyToken(FLineText, FScanPos, FLineLimit, FRange, FQuoteCount));
}

// Block comments do not nest: a "/*" inside is content.
void TSynOvrel::ScanCommentBody() {
  if (ScanLineEnd()) return;
  FTokenKind = tkComment;
  for (;;) {
    FScanPos = SkipToStop<'*'>(FLineText, FScanPos, FLineLimit);
    if (FLineText[FScanPos] != '*') return;
    if (FLineText[FScanPos + 1] == '/') {
      FScanPos += 2;
      FRange = rsScript;
      return;
    }
    ++FScanPos;
  }
}

// Page text is not divided into tags or words; the token ends with the opening delimiter.
void TSynOvrel::ScanPageText() {
  if (ScanLineEnd()) return;
  FTokenKind = tkText;
  for (;;) {
    FScanPos = SkipPageText(FLineText, FScanPos, FLineLimit);
    if (IsLineEnd(FScanPos)) return;
    if (OpeningDelimiterAt(FScanPos)) {
      FScanPos += 2;
      FRange = rsScript;
      return;
    }
    ++FScanPos;
  }
}

// Stops at the first unequal byte, so it never reads past the end of the line text.
bool TSynOvrel::DelimiterAt(int32_t Pos, const char* delimiter) const {
  for (int i = 0; i < 2; ++i) {
    unsigned char b = FLineText[Pos + i];
    unsigned char d = static_cast<unsigned char>(delimiter[i]);
    if (FIgnoreTagCase) {
      b = Lower(b);
      d = Lower(d);
    }
    if (b != d) return false;
  }
  return true;
}

bool TSynOvrel::OpeningDelimiterAt(int32_t Pos) const {
  return DelimiterAt(Pos, "<%") || DelimiterAt(Pos, "{%");
}

bool TSynOvrel::ClosingDelimiterAt(int32_t Pos) const {
  return Has(FLineText[Pos], bfCloseStart) && (DelimiterAt(Pos, "%>") || DelimiterAt(Pos, "%}"));
}
