#pragma once
// The scanner. It reads a script text, or a server page (page text with script blocks between
// "<%" or "{%" and "%>" or "%}"), into tokens by the same rules as the editor's highlighter, so
// what the editor colours is what the kernel reads. Two additions: a float literal digits.digits
// with an optional exponent, and quote runs of at most eight (see ScanString).

#include <cstdint>
#include <string>
#include <string_view>

#include "OvrError.h"

namespace Ovrel {

enum TTokKind : uint8_t {
  tkEof,
  tkName,
  tkInt,
  tkFloat,
  tkString,     // a string with backslash escapes; Value is its raw content
  tkRawString,  // R"...", or opened by three or more quotes; Value is the content as it stands
  tkChar,       // Value is the raw content between the apostrophes
  tkPageText,   // page text of a server page, Value as it stands
  tkReserved,   // a reserved word that the language does not use yet
  // punctuation and operators
  tkLParen, tkRParen, tkLBracket, tkRBracket, tkLBrace, tkRBrace,
  tkComma, tkSemicolon, tkColon, tkDoubleColon, tkDot,
  tkAssign, tkPlusAssign, tkMinusAssign, tkStarAssign, tkSlashAssign, tkPercentAssign,
  tkEq, tkNe, tkLt, tkLe, tkGt, tkGe,
  tkPlus, tkMinus, tkStar, tkSlash, tkPercent, tkBang, tkAndAnd, tkOrOr,
  // keywords the language uses
  tkAnd, tkBool, tkBreak, tkCase, tkCatch, tkCharType, tkClass, tkConst, tkContinue, tkDefault,
  tkDo, tkElse, tkEol, tkFalse, tkFinally, tkFloatType, tkFor, tkIf, tkIntType, tkNew, tkNil,
  tkNot, tkObject, tkOr, tkReturn, tkSizeof, tkStringType, tkSwitch, tkSys, tkThis, tkThrow,
  tkTime, tkTrue, tkTry, tkVariant, tkVoid, tkWhile, tkFileMacro, tkFuncMacro, tkLineMacro,
  tkIn, tkInclude, tkIs, tkExtend,
  tkKindCount
};

// A token: its kind, a view of its bytes in the source text, and where it starts.
struct TToken {
  TTokKind Kind = tkEof;
  std::string_view Text;   // the token's bytes as they stand in the source
  std::string_view Value;  // literals and page text: the content (see TTokKind)
  TSourcePos Pos;          // 0-based row, 0-based byte column of the token's first byte
};

// One entry of the language's word list. Used tells a word the language gives a meaning from one
// that is only reserved; Description is one line for the manual (UTF-8, Simplified Chinese).
struct TKeywordInfo {
  const char* Word;
  TTokKind Kind;  // tkReserved for the words reserved only
  const char* Description;
};

const TKeywordInfo* KeywordTable(size_t& Count);
// The word list as the keyword command answers it: every word once, separated by commas.
std::string KeywordListText();
// The kind of a word: its keyword kind, tkReserved, or tkName.
TTokKind WordKind(std::string_view word);
// How a token kind is named in messages ("';'", "end of text").
std::string KindText(TTokKind kind);
// How a found token is named in messages ("name 'x'", "number 12").
std::string TokenText(const TToken& token);

class TLexer {
public:
  // Text must stay alive and be followed by a zero byte (a std::string's data is). Source is the
  // index of the text among the program's sources, carried into errors.
  TLexer(std::string_view Text, bool pageMode, int32_t Source);

  TToken Next();
  int32_t Source() const { return FSource; }
  // The number of line breaks seen so far; after the last token, the text's row count - 1.
  int32_t Row() const { return FRow; }

private:
  TToken Make(TTokKind kind, size_t start, TSourcePos Pos);
  TSourcePos PosAt(size_t offset) const;
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message, TSourcePos Pos) const;
  bool AtLineBreak(size_t offset) const;
  void TakeLineBreak(size_t& offset);
  bool SkipBlanksAndComments();
  void SkipBlockComment();
  TToken ScanPageText();
  TToken ScanNumber(size_t start, TSourcePos Pos);
  TToken ScanWord(size_t start, TSourcePos Pos);
  TToken ScanString(size_t start, TSourcePos Pos, bool rawMark);
  TToken ScanEscapedBody(size_t start, TSourcePos Pos);
  TToken ScanRawBody(size_t start, size_t bodyStart, int delimiter, TSourcePos Pos);
  TToken ScanChar(size_t start, TSourcePos Pos);
  TToken ScanOperator(size_t start, TSourcePos Pos);
  bool AtCloseDelimiter() const;
  bool AtOpenDelimiter(size_t offset) const;

  std::string_view FText;
  const char* FData;  // FText's bytes, a zero byte behind them
  size_t FPos = 0;
  int32_t FRow = 0;
  size_t FLineStart = 0;
  bool FPageMode;
  bool FInPageText;
  int32_t FSource;
};

}  // namespace Ovrel
