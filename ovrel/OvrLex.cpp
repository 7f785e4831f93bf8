/*
 * Turns a script or server-page text into tokens, one token per call to Next. Next picks a scanner
 * from the class of the first byte. Each scanner moves FPos past the token, counting line breaks
 * into FRow and FLineStart, and Make then cuts the token's view from its start to FPos. In page
 * mode FInPageText switches the lexer between page text, which an opening delimiter ends, and
 * script, which a closing delimiter ends. Keywords are found through a hash index built at compile
 * time from the keyword table, which also supplies the word list and the names used in messages.
 */
#include "OvrLex.h"

#include <array>
#include <cstring>

#include "CodePage.h"

namespace Ovrel {

namespace {

// The shared description of every entry whose kind is tkReserved.
constexpr const char* ReservedText = "保留字，语言暂不使用";

// Entry order matters: KeywordListText answers the words in this order, and KindText takes the
// first entry of a kind.
constexpr TKeywordInfo Keywords[] = {
    {"__here__", tkReserved, ReservedText},
    {"and", tkAnd, "逻辑与，同 &&"},
    {"bool", tkBool, "布尔类型"},
    {"break", tkBreak, "跳出循环或 switch"},
    {"case", tkCase, "switch 的一个分支"},
    {"catch", tkCatch, "捕获 try 块中抛出的异常"},
    {"char", tkCharType, "字符类型（一个字节）"},
    {"class", tkClass, "声明类"},
    {"const", tkConst, "声明不能再赋值的常量"},
    {"continue", tkContinue, "进入循环的下一轮"},
    {"default", tkDefault, "switch 的默认分支"},
    {"do", tkDo, "do-while 循环"},
    {"else", tkElse, "if 语句的否则分支"},
    {"eol", tkEol, "行结束符，即 \"\\r\\n\""},
    {"false", tkFalse, "布尔假值"},
    {"finally", tkFinally, "无论是否出错都要执行的块"},
    {"float", tkFloatType, "浮点类型（双精度）"},
    {"for", tkFor, "for 循环和 for-in 循环"},
    {"if", tkIf, "条件语句"},
    {"import", tkReserved, ReservedText},
    {"int", tkIntType, "整数类型（64 位）"},
    {"ovrel", tkReserved, ReservedText},
    {"main", tkReserved, ReservedText},
    {"new", tkNew, "创建类的对象"},
    {"nil", tkNil, "空值"},
    {"not", tkNot, "逻辑非，同 !"},
    {"object", tkObject, "对象类型：列表、哈希表、对象、函数或类"},
    {"or", tkOr, "逻辑或，同 ||"},
    {"private", tkReserved, ReservedText},
    {"property", tkReserved, ReservedText},
    {"public", tkReserved, ReservedText},
    {"return", tkReturn, "从函数返回；在脚本顶层结束脚本并给出结果"},
    {"sizeof", tkSizeof, "字符串、列表或哈希表的长度"},
    {"string", tkStringType, "字符串类型（GBK 字节串）"},
    {"switch", tkSwitch, "多分支语句"},
    {"sys", tkSys, "内置函数的名字空间，如 sys::println"},
    {"this", tkThis, "方法中的当前对象"},
    {"throw", tkThrow, "抛出异常"},
    {"time", tkTime, "日期时间类型"},
    {"true", tkTrue, "布尔真值"},
    {"try", tkTry, "可以捕获异常的块"},
    {"type", tkReserved, ReservedText},
    {"variant", tkVariant, "任意类型"},
    {"void", tkVoid, "函数没有返回值"},
    {"while", tkWhile, "while 循环，也用于 do-while"},
    {"__file__", tkFileMacro, "当前脚本文件的完整路径"},
    {"__ifile__", tkReserved, ReservedText},
    {"__xcode__", tkReserved, ReservedText},
    {"__func__", tkFuncMacro, "当前函数的名字"},
    {"__line__", tkLineMacro, "当前行号（从 1 开始）"},
    {"__error__", tkReserved, ReservedText},
    {"__events__", tkReserved, ReservedText},
    {"interface", tkReserved, ReservedText},
    {"delete", tkReserved, ReservedText},
    {"in", tkIn, "for-in 循环；运算符 x in 序列：列表的元素、哈希表的键或字符串的一部分"},
    {"include", tkInclude, "编译时包含另一个脚本文件"},
    {"as", tkReserved, ReservedText},
    {"is", tkIs, "类型测试，如 p is Point"},
    {"begin", tkReserved, ReservedText},
    {"end", tkReserved, ReservedText},
    {"then", tkReserved, ReservedText},
    {"syntax", tkReserved, ReservedText},
    {"extend", tkExtend, "类继承一个基类"},
};
constexpr size_t KeywordCount = sizeof(Keywords) / sizeof(Keywords[0]);

// Must be a power of two, because hashes and probes wrap with a mask of IndexSize - 1. It must
// also exceed KeywordCount, so that a probe always meets an empty slot and WordKind's loop ends.
constexpr size_t IndexSize = 256;

// Mixes length, first, second and last byte. For "if": 2*31 + 105*7 + 102*13 + 102*3 = 2429, and
// 2429 & 255 = 125, the first slot probed. The length must be at least 1, because word[len - 1] is
// read.
constexpr size_t WordHash(const char* word, size_t len) {
  unsigned char first = static_cast<unsigned char>(word[0]);
  unsigned char second = static_cast<unsigned char>(len > 1 ? word[1] : 0);
  unsigned char last = static_cast<unsigned char>(word[len - 1]);
  return (len * 31 + first * 7 + second * 13 + last * 3) & (IndexSize - 1);
}

constexpr size_t ConstLen(const char* word) {
  size_t n = 0;
  while (word[n]) ++n;
  return n;
}

// Open addressing over the keyword table: each slot holds an entry's index + 1, or 0.
struct TKeywordIndex {
  // A uint8_t slot holds index + 1, so the table can have at most 255 entries.
  std::array<uint8_t, IndexSize> Slots{};
  std::array<std::string_view, KeywordCount> Words;
};

// Linear probing: a word whose slot is taken moves to the next free slot, wrapping at the end.
// Lookup in WordKind follows the same path.
constexpr TKeywordIndex BuildIndex() {
  TKeywordIndex index;
  for (size_t i = 0; i < KeywordCount; ++i) {
    index.Words[i] = std::string_view(Keywords[i].Word, ConstLen(Keywords[i].Word));
    size_t h = WordHash(Keywords[i].Word, index.Words[i].size());
    while (index.Slots[h] != 0) h = (h + 1) & (IndexSize - 1);
    index.Slots[h] = static_cast<uint8_t>(i + 1);
  }
  return index;
}

constexpr TKeywordIndex KeywordIndex = BuildIndex();

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Byte classes, looked up once per byte in the scanner's inner loops.
enum TByteClass : uint8_t { bcOther, bcBlank, bcBreak, bcWord, bcDigit, bcSkipStart };

// Byte 0 and bytes 128 to 255 stay bcOther. Blank covers bytes 1 to 32 except CR and LF, which
// become bcBreak afterwards.
constexpr std::array<uint8_t, 256> MakeByteClasses() {
  std::array<uint8_t, 256> classes{};
  for (int c = 1; c <= 32; ++c) classes[c] = bcBlank;
  classes['\n'] = classes['\r'] = bcBreak;
  // c - 32 is the upper-case letter, so A to Z and a to z are both word bytes.
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = classes[c - 32] = bcWord;
  classes['_'] = bcWord;
  for (int c = '0'; c <= '9'; ++c) classes[c] = bcDigit;
  classes['#'] = classes['/'] = classes['%'] = bcSkipStart;  // may start a comment or a closing delimiter
  return classes;
}
constexpr std::array<uint8_t, 256> ByteClasses = MakeByteClasses();

inline uint8_t ClassOf(char c) { return ByteClasses[static_cast<unsigned char>(c)]; }
// Digits may continue a word but never start one; Next sends a leading digit to ScanNumber.
inline bool IsWordByte(char c) { return ClassOf(c) == bcWord || ClassOf(c) == bcDigit; }
bool IsHexDigit(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct TKindName {
  TTokKind Kind;
  const char* Text;
};

// Searched before the keyword table, so tkReserved is named "reserved word" and not after
// whichever reserved word comes first.
const TKindName KindNames[] = {
    {tkEof, "end of text"}, {tkName, "name"}, {tkInt, "number"}, {tkFloat, "number"},
    {tkString, "string"}, {tkRawString, "string"}, {tkChar, "character literal"},
    {tkPageText, "page text"}, {tkReserved, "reserved word"},
    {tkLParen, "'('"}, {tkRParen, "')'"}, {tkLBracket, "'['"}, {tkRBracket, "']'"},
    {tkLBrace, "'{'"}, {tkRBrace, "'}'"}, {tkComma, "','"}, {tkSemicolon, "';'"},
    {tkColon, "':'"}, {tkDoubleColon, "'::'"}, {tkDot, "'.'"}, {tkAssign, "'='"},
    {tkPlusAssign, "'+='"}, {tkMinusAssign, "'-='"}, {tkStarAssign, "'*='"},
    {tkSlashAssign, "'/='"}, {tkPercentAssign, "'%='"}, {tkEq, "'=='"}, {tkNe, "'!='"},
    {tkLt, "'<'"}, {tkLe, "'<='"}, {tkGt, "'>'"}, {tkGe, "'>='"}, {tkPlus, "'+'"},
    {tkMinus, "'-'"}, {tkStar, "'*'"}, {tkSlash, "'/'"}, {tkPercent, "'%'"}, {tkBang, "'!'"},
    {tkAndAnd, "'&&'"}, {tkOrOr, "'||'"},
};

}  // namespace

// Count receives the number of entries of the static table returned.
const TKeywordInfo* KeywordTable(size_t& Count) {
  Count = KeywordCount;
  return Keywords;
}

// For example "__here__,and,bool,…", with no comma after the last word.
std::string KeywordListText() {
  std::string text;
  for (size_t i = 0; i < KeywordCount; ++i) {
    if (i > 0) text += ',';
    text += Keywords[i].Word;
  }
  return text;
}

TTokKind WordKind(std::string_view word) {
  // No keyword is longer than 12 bytes, so longer words skip the hash. The empty check keeps
  // WordHash from reading word[-1].
  if (word.empty() || word.size() > 12) return tkName;
  const TKeywordIndex& index = KeywordIndex;
  for (size_t h = WordHash(word.data(), word.size());; h = (h + 1) & (IndexSize - 1)) {
    uint8_t slot = index.Slots[h];
    // An empty slot ends the probe chain: the word is not in the table.
    if (slot == 0) return tkName;
    if (word == index.Words[slot - 1]) return Keywords[slot - 1].Kind;
  }
}

// Unlisted kinds, such as tkKindCount, come back as "token".
std::string KindText(TTokKind kind) {
  for (const TKindName& name : KindNames)
    if (name.Kind == kind) return name.Text;
  for (const TKeywordInfo& info : Keywords)
    if (info.Kind == kind) return std::string("'") + info.Word + "'";
  return "token";
}

// Texts are built by appending: GCC 12 warns (falsely) about "literal" + std::string.
static std::string Joined(const char* head, const std::string& tail, const char* end = "") {
  std::string text(head);
  text += tail;
  text += end;
  return text;
}

// Strings and page text are named only by their kind, without their content.
std::string TokenText(const TToken& token) {
  switch (token.Kind) {
    case tkEof:
    case tkPageText:
    case tkString:
    case tkRawString:
      return KindText(token.Kind);
    case tkName:
      return Joined("name '", Printable(token.Text), "'");
    case tkReserved:
      return Joined("reserved word '", Printable(token.Text), "'");
    case tkInt:
    case tkFloat:
      return Joined("number ", Printable(token.Text));
    case tkChar:
      return Joined("character literal ", Printable(token.Text));
    default:
      return Joined("'", Printable(token.Text), "'");
  }
}

// A server page starts in page text, so FInPageText begins equal to pageMode.
TLexer::TLexer(std::string_view Text, bool pageMode, int32_t Source)
    : FText(Text), FData(Text.data()), FPageMode(pageMode), FInPageText(pageMode), FSource(Source) {}

// The token's text runs from start to the current FPos, so each scanner must move FPos before
// calling Make.
TToken TLexer::Make(TTokKind kind, size_t start, TSourcePos Pos) {
  TToken token;
  token.Kind = kind;
  token.Text = std::string_view(FData + start, FPos - start);
  token.Pos = Pos;
  return token;
}

// The column is the number of bytes since the last line break that TakeLineBreak recorded.
TSourcePos TLexer::PosAt(size_t offset) const {
  return TSourcePos{FRow, static_cast<int32_t>(offset - FLineStart)};
}

void TLexer::Fail(TErrorCode Code, const std::string& Message, TSourcePos Pos) const {
  throw EOvrError(Code, Message, Pos, FSource);
}

bool TLexer::AtLineBreak(size_t offset) const {
  return offset < FText.size() && (FData[offset] == '\n' || FData[offset] == '\r');
}

// A line break is LF, CR, or CR followed by LF; rows count them.
void TLexer::TakeLineBreak(size_t& offset) {
  // CR LF is consumed as one break, so it counts one row, not two.
  if (FData[offset] == '\r' && offset + 1 < FText.size() && FData[offset + 1] == '\n') ++offset;
  ++offset;
  ++FRow;
  FLineStart = offset;
}

bool TLexer::AtCloseDelimiter() const {
  return FPageMode && FPos + 1 < FText.size() && FData[FPos] == '%' &&
         (FData[FPos + 1] == '>' || FData[FPos + 1] == '}');
}

bool TLexer::AtOpenDelimiter(size_t offset) const {
  return offset + 1 < FText.size() && (FData[offset] == '<' || FData[offset] == '{') && FData[offset + 1] == '%';
}

// Skips blanks and comments; answers true when a closing delimiter switched to page text.
bool TLexer::SkipBlanksAndComments() {
  const size_t size = FText.size();
  size_t p = FPos;
  bool toPage = false;
  while (p < size) {
    char c = FData[p];
    uint8_t cls = ClassOf(c);
    if (cls == bcBlank) {
      ++p;
    } else if (cls == bcBreak) {
      TakeLineBreak(p);
    } else if (c == '#' || (c == '/' && FData[p + 1] == '/')) {
      while (p < size && ClassOf(FData[p]) != bcBreak) ++p;
    } else if (c == '/' && FData[p + 1] == '*') {
      FPos = p;
      SkipBlockComment();
      p = FPos;
    } else {
      FPos = p;
      toPage = AtCloseDelimiter();
      if (toPage) p += 2;
      break;
    }
  }
  FPos = p;
  if (toPage) FInPageText = true;
  return toPage;
}

void TLexer::SkipBlockComment() {
  TSourcePos open = PosAt(FPos);
  FPos += 2;
  for (;;) {
    if (FPos >= FText.size()) Fail(ecUnterminated, "comment '/*' is not closed by '*/'", open);
    // At the last byte FData[FPos + 1] is the zero byte behind the text, so the read stays within
    // it.
    if (FData[FPos] == '*' && FData[FPos + 1] == '/') break;
    if (AtLineBreak(FPos))
      TakeLineBreak(FPos);
    else
      ++FPos;
  }
  FPos += 2;
}

// At the end of the text this yields tkEof and stays in page mode, so later calls keep answering
// tkEof.
TToken TLexer::ScanPageText() {
  size_t start = FPos;
  TSourcePos pos = PosAt(start);
  if (start >= FText.size()) return Make(tkEof, start, pos);
  while (FPos < FText.size() && !AtOpenDelimiter(FPos)) {
    if (AtLineBreak(FPos))
      TakeLineBreak(FPos);
    else
      ++FPos;
  }
  // Made before the opening delimiter is skipped, so the token's text excludes "<%" or "{%".
  TToken token = Make(tkPageText, start, pos);
  token.Value = token.Text;
  if (FPos < FText.size()) {
    FPos += 2;
    FInPageText = false;
  }
  return token;
}

TToken TLexer::Next() {
  for (;;) {
    if (FInPageText) {
      TToken page = ScanPageText();
      // An opening delimiter right after a closing one, as in "%><%", gives empty page text, which
      // is dropped.
      if (page.Kind == tkPageText && page.Value.empty()) continue;
      return page;
    }
    // Skipping runs only when the byte could begin a blank, a break, a comment or a closing
    // delimiter. It loops back only when a closing delimiter switched to page text.
    uint8_t first = ClassOf(FData[FPos]);
    if ((first == bcBlank || first == bcBreak || first == bcSkipStart) && SkipBlanksAndComments()) continue;
    size_t start = FPos;
    TSourcePos pos = PosAt(start);
    if (start >= FText.size()) return Make(tkEof, start, pos);
    char c = FData[start];
    uint8_t cls = ClassOf(c);
    if (cls == bcWord) {
      // R followed by a quote opens a raw string; any other R starts an ordinary word.
      if (c == 'R' && FData[start + 1] == '"' && start + 1 < FText.size()) return ScanString(start, pos, true);
      return ScanWord(start, pos);
    }
    if (cls == bcDigit) return ScanNumber(start, pos);
    if (c == '"') return ScanString(start, pos, false);
    if (c == '\'') return ScanChar(start, pos);
    return ScanOperator(start, pos);
  }
}

TToken TLexer::ScanWord(size_t start, TSourcePos Pos) {
  const char* end = FData + FText.size();
  const char* p = FData + start + 1;
  while (p < end && IsWordByte(*p)) ++p;
  FPos = static_cast<size_t>(p - FData);
  TToken token = Make(tkName, start, Pos);
  // The word's kind is looked up after scanning, so a word such as "iffy" stays a name.
  token.Kind = WordKind(token.Text);
  return token;
}

// Decimal or 0x hexadecimal integers; digits.digits with an optional exponent is a float.
TToken TLexer::ScanNumber(size_t start, TSourcePos Pos) {
  const size_t size = FText.size();
  auto at = [&](size_t i) -> unsigned char { return i < size ? static_cast<unsigned char>(FData[i]) : 0; };
  FPos = start + 1;
  if (FData[start] == '0' && (at(FPos) == 'x' || at(FPos) == 'X')) {
    ++FPos;
    while (IsHexDigit(at(FPos))) ++FPos;
    if (FPos == start + 2) Fail(ecBadNumber, "hexadecimal number '0x' needs digits", Pos);
    TToken token = Make(tkInt, start, Pos);
    token.Value = token.Text;
    return token;
  }
  while (IsDigit(at(FPos))) ++FPos;
  TTokKind kind = tkInt;
  if (at(FPos) == '.' && IsDigit(at(FPos + 1))) {
    kind = tkFloat;
    FPos += 2;
    while (IsDigit(at(FPos))) ++FPos;
    size_t e = FPos;
    if (at(e) == 'e' || at(e) == 'E') {
      ++e;
      if (at(e) == '+' || at(e) == '-') ++e;
      if (IsDigit(at(e))) {
        while (IsDigit(at(e))) ++e;
        FPos = e;
      }
    }
  }
  TToken token = Make(kind, start, Pos);
  token.Value = token.Text;
  return token;
}

// Strings. One quote opens a string with backslash escapes; two quotes are an empty string; an
// R before the quotes, or three quotes or more, open a raw string that only a run of as many
// quotes closes. Delimiter runs are at most eight long: an opening run of more than eight quotes
// leaves the surplus to the body, and a closing run longer than the delimiter (three or more)
// closes with its last quotes and keeps the surplus as content.
TToken TLexer::ScanString(size_t start, TSourcePos Pos, bool rawMark) {
  size_t quote = rawMark ? start + 1 : start;
  size_t run = 0;
  while (quote + run < FText.size() && FData[quote + run] == '"') ++run;
  // Two quotes give an empty string, whose Value stays empty. Since run counts every quote, this
  // case holds only for exactly two.
  if (run == 2) {
    FPos = quote + 2;
    return Make(tkRawString, start, Pos);
  }
  if (!rawMark && run == 1) return ScanEscapedBody(start, Pos);
  // With ten opening quotes the delimiter is eight, and the body starts with the other two.
  int delimiter = run > 8 ? 8 : static_cast<int>(run);
  return ScanRawBody(start, quote + delimiter, delimiter, Pos);
}

// A backslash skips the next byte, so \" does not close the string. A backslash before a line
// break skips only itself, and the break is then counted. Value holds the body with its escapes
// undecoded.
TToken TLexer::ScanEscapedBody(size_t start, TSourcePos Pos) {
  const size_t size = FText.size();
  size_t p = start + 1;
  for (;;) {
    if (p >= size) Fail(ecUnterminated, "string is not closed by '\"'", Pos);
    char c = FData[p];
    if (c == '\\') {
      ++p;
      if (p < size && !AtLineBreak(p)) ++p;
    } else if (c == '"') {
      break;
    } else if (c == '\n' || c == '\r') {
      TakeLineBreak(p);
    } else {
      ++p;
    }
  }
  FPos = p + 1;
  TToken token = Make(tkString, start, Pos);
  token.Value = FText.substr(start + 1, p - start - 1);
  return token;
}

// Delimiter below 3 arises only from R" with one quote, and there the first quote closes.
// Otherwise a run of at least the delimiter closes, and shorter runs are content. With delimiter 3
// and a closing run of 5, surplus is 2: Value keeps two quotes at its end, and FPos moves past all
// five.
TToken TLexer::ScanRawBody(size_t start, size_t bodyStart, int delimiter, TSourcePos Pos) {
  const size_t size = FText.size();
  size_t p = bodyStart;
  for (;;) {
    if (p >= size) Fail(ecUnterminated, "string is not closed by " + std::to_string(delimiter) + " quotes", Pos);
    char c = FData[p];
    if (c == '"') {
      size_t run = 0;
      while (p + run < size && FData[p + run] == '"') ++run;
      if (delimiter < 3 || run >= static_cast<size_t>(delimiter)) {
        size_t surplus = delimiter < 3 ? 0 : run - delimiter;
        FPos = delimiter < 3 ? p + delimiter : p + run;
        TToken token = Make(tkRawString, start, Pos);
        token.Value = FText.substr(bodyStart, p + surplus - bodyStart);
        return token;
      }
      p += run;
    } else if (c == '\n' || c == '\r') {
      TakeLineBreak(p);
    } else {
      ++p;
    }
  }
}

// A character literal ends at its closing apostrophe and never runs into the next line.
TToken TLexer::ScanChar(size_t start, TSourcePos Pos) {
  const size_t size = FText.size();
  size_t p = start + 1;
  // The zero byte also ends the line here, so a literal cannot run past a zero byte.
  auto lineEnd = [&](size_t i) { return i >= size || FData[i] == '\n' || FData[i] == '\r' || FData[i] == 0; };
  for (;;) {
    if (lineEnd(p)) Fail(ecUnterminated, "character literal is not closed by an apostrophe", Pos);
    char c = FData[p];
    if (c == '\'') break;
    ++p;
    if (c != '\\') continue;
    // \x takes at most two hex digits, and any other escape takes one byte, so '\'' closes at its
    // last apostrophe.
    if (!lineEnd(p) && FData[p] == 'x') {
      ++p;
      for (int i = 0; i < 2 && !lineEnd(p) && IsHexDigit(static_cast<unsigned char>(FData[p])); ++i) ++p;
    } else if (!lineEnd(p)) {
      ++p;
    }
  }
  FPos = p + 1;
  TToken token = Make(tkChar, start, Pos);
  token.Value = FText.substr(start + 1, p - start - 1);
  return token;
}

TToken TLexer::ScanOperator(size_t start, TSourcePos Pos) {
  unsigned char c = static_cast<unsigned char>(FData[start]);
  char next = start + 1 < FText.size() ? FData[start + 1] : 0;
  TTokKind kind = tkEof;
  int len = 1;
  // Chooses the two-byte kind when the next byte is second, otherwise the one-byte kind.
  auto pick = [&](char second, TTokKind two, TTokKind one) {
    if (next == second) {
      kind = two;
      len = 2;
    } else {
      kind = one;
    }
  };
  switch (c) {
    case '(': kind = tkLParen; break;
    case ')': kind = tkRParen; break;
    case '[': kind = tkLBracket; break;
    case ']': kind = tkRBracket; break;
    case '{': kind = tkLBrace; break;
    case '}': kind = tkRBrace; break;
    case ',': kind = tkComma; break;
    case ';': kind = tkSemicolon; break;
    case '.': kind = tkDot; break;
    case ':': pick(':', tkDoubleColon, tkColon); break;
    case '=': pick('=', tkEq, tkAssign); break;
    case '!': pick('=', tkNe, tkBang); break;
    case '<': pick('=', tkLe, tkLt); break;
    case '>': pick('=', tkGe, tkGt); break;
    case '+': pick('=', tkPlusAssign, tkPlus); break;
    case '-': pick('=', tkMinusAssign, tkMinus); break;
    case '*': pick('=', tkStarAssign, tkStar); break;
    case '/': pick('=', tkSlashAssign, tkSlash); break;
    case '%': pick('=', tkPercentAssign, tkPercent); break;
    // A single & or | leaves kind at tkEof, which is reported below as an unexpected character.
    case '&': if (next == '&') { kind = tkAndAnd; len = 2; } break;
    case '|': if (next == '|') { kind = tkOrOr; len = 2; } break;
    default: break;
  }
  if (kind == tkEof) {
    // When the byte is a lead byte of the code page, the message shows it with the byte after it.
    size_t width = (IsLeadByte(c) && start + 1 < FText.size()) ? 2 : 1;
    Fail(ecBadCharacter, "unexpected character '" + Printable(FText.substr(start, width)) + "'", Pos);
  }
  FPos = start + len;
  return Make(kind, start, Pos);
}

}  // namespace Ovrel
