#include "synOvrel.h"

#include <memory>

#include "CodePage.h"
#include "KeywordIndex.h"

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

// How a byte starts a token in script code.
enum TByteClass : uint8_t {
  bcLineEnd, bcSpace, bcQuote, bcHash, bcSlash, bcApostrophe, bcDigit, bcLetter, bcOther
};

constexpr std::array<TByteClass, 256> MakeByteClasses() {
  std::array<TByteClass, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    TByteClass c = bcOther;
    if (b == 0 || b == 10 || b == 13) c = bcLineEnd;
    else if (b <= 32) c = bcSpace;
    else if (b == '"') c = bcQuote;
    else if (b == '#') c = bcHash;
    else if (b == '/') c = bcSlash;
    else if (b == '\'') c = bcApostrophe;
    else if (b >= '0' && b <= '9') c = bcDigit;
    else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') c = bcLetter;
    classes[static_cast<size_t>(b)] = c;
  }
  return classes;
}
constexpr std::array<TByteClass, 256> ByteClasses = MakeByteClasses();

constexpr bool IsWordByte(unsigned char B) {
  return ByteClasses[B] == bcLetter || ByteClasses[B] == bcDigit;
}
constexpr bool IsDecimalDigit(unsigned char B) { return B >= '0' && B <= '9'; }
constexpr bool IsHexDigit(unsigned char B) {
  return IsDecimalDigit(B) || (B >= 'A' && B <= 'F') || (B >= 'a' && B <= 'f');
}
constexpr bool IsSpaceByte(unsigned char B) { return B >= 1 && B <= 32; }
// TODO(zo): use the string helpers' LowerChar once zo/ has it.
constexpr unsigned char LowerChar(unsigned char C) { return C >= 'A' && C <= 'Z' ? C + 32 : C; }

// Reading at the end of a null line still gives the terminating zero.
const unsigned char EmptyLine[1] = {0};

TKeywordIndex& Keywords() {
  static TKeywordIndex index{BuiltInKeywords};
  return index;
}

}  // namespace

const std::string& KeywordList() { return Keywords().List(); }

void SetKeywordList(std::string Text) { Keywords() = TKeywordIndex(std::move(Text)); }

bool IsInKeywordList(std::string_view Word) { return Keywords().Contains(Word); }

TSynOvrel::TSynOvrel(TComponent* AOwner) : TSynCustomHighlighter(AOwner), FLineText(EmptyLine) {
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

TSynHighlighterAttributes* TSynOvrel::DefaultAttribute(int32_t Role) const {
  switch (Role) {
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
  for (int b = 0; b < 256; ++b) chars.set(static_cast<size_t>(b), IsWordByte(static_cast<unsigned char>(b)));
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

// A negative line number (never passed by the editor) starts like a line whose predecessor was
// never scanned, and records nothing.
void TSynOvrel::StartLine(const char* Line, int32_t /*Length*/, int32_t LineNumber) {
  FLineText = Line != nullptr ? reinterpret_cast<const unsigned char*>(Line) : EmptyLine;
  FScanPos = 0;
  FLineNumber = LineNumber;
  RecordState();
  if (LineNumber > 0) {
    const TLineState& before = FLineStates[static_cast<size_t>(LineNumber - 1)];
    FRange = before.Range;
    FQuoteCount = before.QuoteCount;
  } else if (LineNumber == 0) {
    FRange = FIsOvp ? rsPageText : rsScript;
  } else {
    FRange = rsScript;
    FQuoteCount = 0;
  }
  NextToken();
}

void TSynOvrel::RecordState() {
  if (FLineNumber < 0) return;
  size_t line = static_cast<size_t>(FLineNumber);
  if (FLineStates.size() <= line) FLineStates.resize(line + 1);
  FLineStates[line] = {FRange, FQuoteCount};
}

void TSynOvrel::NextToken() {
  FTokenPos = FScanPos;
  switch (FRange) {
    case rsPageText: ScanPageText(); break;
    case rsBlockComment: ScanCommentBody(); break;
    case rsString:
    case rsRawString: ScanStringBody(); break;
    default: ScanScript(); break;
  }
  RecordState();
}

bool TSynOvrel::IsLineEnd(int32_t Pos) const {
  unsigned char b = FLineText[Pos];
  return b == 0 || b == 10 || b == 13;
}

void TSynOvrel::Advance() {
  if (!IsLineEnd(FScanPos)) ++FScanPos;
}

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
  switch (ByteClasses[FLineText[FScanPos]]) {
    case bcLineEnd: ScanLineEnd(); break;
    case bcSpace: ScanSpace(); break;
    case bcQuote: ScanStringOpening(false); break;
    case bcHash: ScanLineComment(1); break;
    case bcSlash: ScanSlash(); break;
    case bcApostrophe: ScanChar(); break;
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

void TSynOvrel::ScanSpace() {
  FTokenKind = tkSpace;
  do ++FScanPos;
  while (IsSpaceByte(FLineText[FScanPos]));
}

void TSynOvrel::ScanSlash() {
  unsigned char next = FLineText[FScanPos + 1];
  if (next == '*') {
    FScanPos += 2;
    FRange = rsBlockComment;
    FTokenKind = tkComment;
  } else if (next == '/') {
    ScanLineComment(2);
  } else {
    ++FScanPos;
    FTokenKind = tkUnknown;
  }
}

// The comment runs to the end of the line, past any closing delimiter in it.
void TSynOvrel::ScanLineComment(int32_t MarkLength) {
  FTokenKind = tkComment;
  FScanPos += MarkLength;
  while (!IsLineEnd(FScanPos)) ++FScanPos;
}

void TSynOvrel::ScanWordOrRawMark() {
  if (FLineText[FScanPos] == 'R' && FLineText[FScanPos + 1] == '"') {
    ++FScanPos;
    ScanStringOpening(true);
  } else {
    ScanWord();
  }
}

void TSynOvrel::ScanWord() {
  do ++FScanPos;
  while (IsWordByte(FLineText[FScanPos]));
  std::string_view word(reinterpret_cast<const char*>(FLineText) + FTokenPos,
                        static_cast<size_t>(FScanPos - FTokenPos));
  FTokenKind = IsInKeywordList(word) ? tkKey : tkIdentifier;
}

// No sign, fraction or exponent: "3.14" is three tokens.
void TSynOvrel::ScanNumber() {
  FTokenKind = tkNumber;
  unsigned char first = FLineText[FScanPos++];
  unsigned char next = FLineText[FScanPos];
  if (first == '0' && (next == 'x' || next == 'X')) {
    ++FScanPos;
    while (IsHexDigit(FLineText[FScanPos])) ++FScanPos;
  } else {
    while (IsDecimalDigit(FLineText[FScanPos])) ++FScanPos;
  }
}

// A double-byte character is one token, unless its lead byte ends the line text.
void TSynOvrel::ScanUnknown() {
  FTokenKind = tkUnknown;
  bool doubleByte = IsLeadByte(FLineText[FScanPos]) && FLineText[FScanPos + 1] != 0;
  FScanPos += doubleByte ? 2 : 1;
}

// The opening quotes (after an R, if any) are a token of their own; two quotes are an empty
// string and leave script code.
void TSynOvrel::ScanStringOpening(bool RawMark) {
  FTokenKind = tkString;
  ++FScanPos;
  FQuoteCount = 1;
  while (FLineText[FScanPos] == '"') {
    ++FScanPos;
    ++FQuoteCount;
  }
  if (FQuoteCount == 2) return;
  FRange = RawMark || FQuoteCount >= 3 ? rsRawString : rsString;
}

// Bytes of a double-byte character are taken one by one here: a trail byte equal to a
// backslash escapes the next byte, as the kernel's scanner reads it.
void TSynOvrel::ScanStringBody() {
  if (ScanLineEnd()) return;
  FTokenKind = tkString;
  for (;;) {
    unsigned char b = FLineText[FScanPos];
    if (b == '\\' && FRange == rsString) {
      ++FScanPos;
      Advance();
    } else if (b == '"') {
      if (ScanClosingQuotes()) return;
    } else {
      ++FScanPos;
    }
    if (IsLineEnd(FScanPos)) return;
  }
}

// Takes a run of at most FQuoteCount quotes; true when it closes the string. A string opened by
// three or more quotes also takes every quote directly after its closing run.
bool TSynOvrel::ScanClosingQuotes() {
  int32_t run = 0;
  while (run < FQuoteCount && FLineText[FScanPos] == '"') {
    ++FScanPos;
    ++run;
  }
  if (run < FQuoteCount) return false;
  if (FQuoteCount >= 3)
    while (FLineText[FScanPos] == '"') ++FScanPos;
  FRange = rsScript;
  return true;
}

// A character literal may hold any number of bytes and never goes on in the next line.
void TSynOvrel::ScanChar() {
  FTokenKind = tkChar;
  ++FScanPos;
  while (!IsLineEnd(FScanPos)) {
    unsigned char b = FLineText[FScanPos++];
    if (b == '\'') break;
    if (b != '\\') continue;
    if (FLineText[FScanPos] != 'x') {
      Advance();
      continue;
    }
    ++FScanPos;
    for (int digits = 0; digits < 2 && IsHexDigit(FLineText[FScanPos]); ++digits) ++FScanPos;
  }
  FRange = rsScript;
}

// Block comments do not nest: a "/*" inside is content.
void TSynOvrel::ScanCommentBody() {
  if (ScanLineEnd()) return;
  FTokenKind = tkComment;
  do {
    if (FLineText[FScanPos] == '*' && FLineText[FScanPos + 1] == '/') {
      FScanPos += 2;
      FRange = rsScript;
      return;
    }
    ++FScanPos;
  } while (!IsLineEnd(FScanPos));
}

// Page text is not divided into tags or words; the token ends with the opening delimiter.
void TSynOvrel::ScanPageText() {
  if (ScanLineEnd()) return;
  FTokenKind = tkText;
  do {
    if (OpeningDelimiterAt(FScanPos)) {
      FScanPos += 2;
      FRange = rsScript;
      return;
    }
    ++FScanPos;
  } while (!IsLineEnd(FScanPos));
}

// Stops at the first unequal byte, so it never reads past the end of the line text.
bool TSynOvrel::DelimiterAt(int32_t Pos, const char* Delimiter) const {
  for (int i = 0; i < 2; ++i) {
    unsigned char b = FLineText[Pos + i];
    unsigned char d = static_cast<unsigned char>(Delimiter[i]);
    if (FIgnoreTagCase) {
      b = LowerChar(b);
      d = LowerChar(d);
    }
    if (b != d) return false;
  }
  return true;
}

bool TSynOvrel::OpeningDelimiterAt(int32_t Pos) const {
  return DelimiterAt(Pos, "<%") || DelimiterAt(Pos, "{%");
}

bool TSynOvrel::ClosingDelimiterAt(int32_t Pos) const {
  return DelimiterAt(Pos, "%>") || DelimiterAt(Pos, "%}");
}
