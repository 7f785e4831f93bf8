#pragma once
// Byte tables and run scanners of the Ovrel lexer. Private to the highlighter.

#include <bit>
#include <cstdint>

#include "CodePage.h"
#include "synOvrel.h"
#include "zo/ZoStrUtils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace LexerBytes {

// How a byte starts a token in script code.
enum TByteClass : uint8_t {
  bcLineEnd, bcSpace, bcQuote, bcHash, bcSlash, bcApostrophe, bcDigit, bcLetter, bcOther
};

constexpr TByteClass ClassOf(int B) {
  if (B == 0 || B == 10 || B == 13) return bcLineEnd;
  if (B <= 32) return bcSpace;
  if (B == '"') return bcQuote;
  if (B == '#') return bcHash;
  if (B == '/') return bcSlash;
  if (B == '\'') return bcApostrophe;
  if (B >= '0' && B <= '9') return bcDigit;
  if ((B >= 'A' && B <= 'Z') || (B >= 'a' && B <= 'z') || B == '_') return bcLetter;
  return bcOther;
}

constexpr unsigned char Lower(int B) {
  return static_cast<unsigned char>(LowerChar(static_cast<char>(B)));
}

// Byte properties, one table for every scanning loop.
enum : uint16_t {
  bfLineEnd = 1 << 0,  // 0, LF, CR
  bfSpace = 1 << 1,    // 1 to 32
  bfWord = 1 << 2,     // digits, letters, underscore
  bfDecimal = 1 << 3,
  bfHex = 1 << 4,
  bfQuote = 1 << 5,
  bfBackslash = 1 << 6,
  bfApostrophe = 1 << 7,
  bfStar = 1 << 8,
  // Bytes where an opening or closing delimiter may start, with or without the tag-case flag;
  // the delimiter test itself decides.
  bfOpenStart = 1 << 9,
  bfCloseStart = 1 << 10,
};

constexpr uint16_t FlagsOf(int B) {
  TByteClass c = ClassOf(B);
  bool hex = c == bcDigit || (B >= 'A' && B <= 'F') || (B >= 'a' && B <= 'f');
  bool open = B == '<' || B == '{' || Lower(B) == '<' || Lower(B) == '{';
  bool close = B == '%' || Lower(B) == '%';
  return static_cast<uint16_t>(
      (c == bcLineEnd ? bfLineEnd : 0) | (B >= 1 && B <= 32 ? bfSpace : 0) |
      (c == bcLetter || c == bcDigit ? bfWord : 0) | (c == bcDigit ? bfDecimal : 0) |
      (hex ? bfHex : 0) | (B == '"' ? bfQuote : 0) | (B == '\\' ? bfBackslash : 0) |
      (B == '\'' ? bfApostrophe : 0) | (B == '*' ? bfStar : 0) | (open ? bfOpenStart : 0) |
      (close ? bfCloseStart : 0));
}

// How a token starting with a byte is scanned in script code: most bytes start a run of one
// kind (a word, blanks, decimal digits, or one byte of an operator); the rest (line ends,
// quotes, comments, "0x", a possible raw mark, lead bytes, "%") take a closer look.
enum TRunKind : uint8_t { rkSingle, rkSpace, rkDecimal, rkWord };

struct TStartRule {
  bool Special;
  TTokenKind Kind;
  TRunKind Run;
};

constexpr TStartRule StartRuleOf(int B) {
  switch (ClassOf(B)) {
    case bcSpace: return {false, tkSpace, rkSpace};
    case bcDigit: return {B == '0', tkNumber, rkDecimal};
    case bcLetter: return {B == 'R', tkIdentifier, rkWord};
    // "%" may close a script block: the short way knows no delimiters.
    case bcOther: return {IsLeadByte(static_cast<unsigned char>(B)) || B == '%', tkUnknown, rkSingle};
    default: return {true, tkUnknown, rkSingle};
  }
}

struct TByteTables {
  TByteClass Class[256];
  uint16_t Flags[256];
  TStartRule Start[256];
};

constexpr TByteTables MakeByteTables() {
  TByteTables tables{};
  for (int b = 0; b < 256; ++b) {
    tables.Class[b] = ClassOf(b);
    tables.Flags[b] = FlagsOf(b);
    tables.Start[b] = StartRuleOf(b);
  }
  return tables;
}
inline constexpr TByteTables Tables = MakeByteTables();

constexpr bool Has(unsigned char B, uint16_t Flags) { return (Tables.Flags[B] & Flags) != 0; }

constexpr uint16_t RunFlags[] = {0, bfSpace, bfDecimal, bfWord};

// The bytes at which a delimiter may start are the same with and without the tag-case flag,
// since lower-casing turns no letter into one of them; the page-text scan stops on these bytes.
constexpr bool OnlyAt(uint16_t Flag, unsigned char A, unsigned char B) {
  for (int b = 0; b < 256; ++b)
    if (((FlagsOf(b) & Flag) != 0) != (b == A || b == B)) return false;
  return true;
}
static_assert(OnlyAt(bfOpenStart, '<', '{') && OnlyAt(bfCloseStart, '%', '%'));

// The scanners below work on locals: stepping a member position through bytes read by a char
// pointer would make the compiler store and reload the position at every byte.

// The first position at or after Pos whose byte has none of Flags. For the short runs of words,
// blanks and digits a plain loop is cheapest.
inline int32_t SkipWhile(const unsigned char* Text, int32_t Pos, uint16_t Flags) {
  while (Has(Text[Pos], Flags)) ++Pos;
  return Pos;
}

// The first position at or after Pos whose byte is 0, LF, CR or one of Stops. Comments,
// strings and page text run long, so sixteen bytes are tested at a time where Limit (the number
// of bytes that may be read: the line text and the zero after it) allows.
template <unsigned char... Stops>
inline int32_t SkipToStop(const unsigned char* Text, int32_t Pos, int32_t Limit) {
#if defined(__SSE2__)
  for (; Pos + 16 <= Limit; Pos += 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + Pos));
    __m128i hits = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(10))),
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(13)));
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(Stops))))), ...);
    uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(hits));
    if (mask != 0) return Pos + std::countr_zero(mask);
  }
#else
  (void)Limit;
#endif
  for (;; ++Pos) {
    unsigned char b = Text[Pos];
    if (b == 0 || b == 10 || b == 13 || ((b == Stops) || ...)) return Pos;
  }
}

}  // namespace LexerBytes
