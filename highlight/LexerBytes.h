#pragma once
// Byte tables and run scanners of the Ovrel lexer. Private to the highlighter.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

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

constexpr TByteClass ClassOf(int b) {
  if (b == 0 || b == 10 || b == 13) return bcLineEnd;
  if (b <= 32) return bcSpace;
  if (b == '"') return bcQuote;
  if (b == '#') return bcHash;
  if (b == '/') return bcSlash;
  if (b == '\'') return bcApostrophe;
  if (b >= '0' && b <= '9') return bcDigit;
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_') return bcLetter;
  return bcOther;
}

constexpr unsigned char Lower(int b) {
  return static_cast<unsigned char>(LowerChar(static_cast<char>(b)));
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

constexpr uint16_t FlagsOf(int b) {
  TByteClass c = ClassOf(b);
  bool hex = c == bcDigit || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
  bool open = b == '<' || b == '{' || Lower(b) == '<' || Lower(b) == '{';
  bool close = b == '%' || Lower(b) == '%';
  return static_cast<uint16_t>(
      (c == bcLineEnd ? bfLineEnd : 0) | (b >= 1 && b <= 32 ? bfSpace : 0) |
      (c == bcLetter || c == bcDigit ? bfWord : 0) | (c == bcDigit ? bfDecimal : 0) |
      (hex ? bfHex : 0) | (b == '"' ? bfQuote : 0) | (b == '\\' ? bfBackslash : 0) |
      (b == '\'' ? bfApostrophe : 0) | (b == '*' ? bfStar : 0) | (open ? bfOpenStart : 0) |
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

constexpr TStartRule StartRuleOf(int b) {
  switch (ClassOf(b)) {
    case bcSpace: return {false, tkSpace, rkSpace};
    case bcDigit: return {b == '0', tkNumber, rkDecimal};
    case bcLetter: return {b == 'R', tkIdentifier, rkWord};
    // "%" may close a script block: the short way knows no delimiters.
    case bcOther: return {IsLeadByte(static_cast<unsigned char>(b)) || b == '%', tkUnknown, rkSingle};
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

constexpr bool Has(unsigned char b, uint16_t flags) { return (Tables.Flags[b] & flags) != 0; }

constexpr uint16_t RunFlags[] = {0, bfSpace, bfDecimal, bfWord};

// The bytes at which a delimiter may start are the same with and without the tag-case flag,
// since lower-casing turns no letter into one of them; the page-text scan stops on these bytes.
constexpr bool OnlyAt(uint16_t flag, unsigned char a, unsigned char b) {
  for (int c = 0; c < 256; ++c)
    if (((FlagsOf(c) & flag) != 0) != (c == a || c == b)) return false;
  return true;
}
static_assert(OnlyAt(bfOpenStart, '<', '{') && OnlyAt(bfCloseStart, '%', '%'));

// The scanners below work on locals: stepping a member position through bytes read by a char
// pointer would make the compiler store and reload the position at every byte.

// The first position at or after Pos whose byte has none of Flags. For the short runs of words,
// blanks and digits a plain loop is cheapest.
inline int32_t SkipWhile(const unsigned char* Text, int32_t Pos, uint16_t flags) {
  while (Has(Text[Pos], flags)) ++Pos;
  return Pos;
}

// The first stop at or after Pos, sixteen bytes at a time: Stops(Bytes) gives a mask of the
// stops among the sixteen bytes at Bytes. The last bytes are read as the sixteen that end the
// readable bytes (limit of them, at least sixteen), moved down; the line's zero among them is a
// stop for every caller, so the scan ends there at the latest.
template <typename TStops>
inline int32_t FirstStop(const unsigned char* Text, int32_t Pos, int32_t limit, TStops stops) {
  for (;;) {
    int32_t load = std::min(Pos, limit - 16);
    uint32_t mask = stops(Text + load) >> (Pos - load);
    if (mask != 0) return Pos + std::countr_zero(mask);
    Pos = load + 16;
  }
}

#if defined(__SSE2__)
inline __m128i LoadBlock(const unsigned char* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

inline uint32_t MaskOfByte(__m128i bytes, char b) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(b))));
}

inline uint32_t LineEndMask(__m128i bytes) {
  __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(10)));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(13)))));
}
#endif

// The first position at or after Pos whose byte is 0, LF, CR or one of Stops. Comments,
// strings and page text run long, so sixteen bytes are tested at a time where limit (the number
// of bytes that may be read: the line text and the zero after it) allows.
template <unsigned char... Stops>
inline int32_t SkipToStop(const unsigned char* Text, int32_t Pos, int32_t limit) {
#if defined(__SSE2__)
  if (limit >= 16)
    return FirstStop(Text, Pos, limit, [](const unsigned char* at) {
      __m128i bytes = LoadBlock(at);
      return (LineEndMask(bytes) | ... | MaskOfByte(bytes, static_cast<char>(Stops)));
    });
#endif
  for (;; ++Pos) {
    unsigned char b = Text[Pos];
    if (b == 0 || b == 10 || b == 13 || ((b == Stops) || ...)) return Pos;
  }
}

// The first position at or after Pos of a line-end byte or of a double quote that no backslash
// escapes; a backslash escapes the byte after it unless that byte ends the line. Strings often
// hold escapes, so the backslashes of sixteen bytes are resolved in place rather than by a new
// scan after each.
inline int32_t SkipEscapedToQuote(const unsigned char* Text, int32_t Pos, int32_t limit) {
  uint32_t escaped = 0;  // bit 0: the byte at Pos is escaped
#if defined(__SSE2__)
  while (limit >= 16) {
    int32_t load = std::min(Pos, limit - 16);
    int drop = Pos - load;
    __m128i bytes = LoadBlock(Text + load);
    uint32_t ends = LineEndMask(bytes) >> drop, quotes = MaskOfByte(bytes, '"') >> drop;
    // An escaped backslash escapes nothing, so they are taken in order.
    for (uint32_t escaping = (MaskOfByte(bytes, '\\') >> drop) & ~escaped; escaping != 0; escaping &= escaping - 1) {
      uint32_t next = (escaping & -escaping) << 1;
      escaped |= next;
      escaping &= ~next;
    }
    uint32_t stops = ends | (quotes & ~escaped);
    if (stops != 0) return Pos + std::countr_zero(stops);
    escaped >>= 16;  // only a whole block gets here: the last holds the line's zero
    Pos += 16;
  }
#endif
  for (;; ++Pos) {
    unsigned char b = Text[Pos];
    if (b == 0 || b == 10 || b == 13) return Pos;
    if ((escaped & 1) != 0) {
      escaped = 0;
    } else if (b == '\\') {
      escaped = 1;
    } else if (b == '"') {
      return Pos;
    }
  }
}

// The end of the character literal whose apostrophe stands at Pos: after its closing
// apostrophe, or at the line end. A backslash takes the byte after it (not a line end), or an x
// and at most two hexadecimal digits.
inline int32_t CharLiteralEnd(const unsigned char* Text, int32_t Pos, int32_t limit) {
  ++Pos;
  for (;;) {
    Pos = SkipToStop<'\'', '\\'>(Text, Pos, limit);
    unsigned char b = Text[Pos];
    if (b == '\'') return Pos + 1;
    if (b != '\\') return Pos;
    ++Pos;
    if (Text[Pos] == 'x') {
      ++Pos;
      for (int digits = 0; digits < 2 && Has(Text[Pos], bfHex); ++digits) ++Pos;
    } else if (!Has(Text[Pos], bfLineEnd)) {
      ++Pos;
    }
  }
}

// The tokens of script code that start with a quote, '#', '/' or an apostrophe. Both ways
// through a line read these rules: the token scanner one token at a time, the whole-line path
// between its runs of plain tokens. A rule gives where the token ends, its kind, and the range
// after it; string rules also set the opening quote count.
struct TRuleToken {
  int32_t End;
  TTokenKind Kind;
  TRangeState Range;
};

// From just after the mark ("#" or "//"), the comment runs to the end of the line, past any
// closing delimiter in it.
inline TRuleToken LineCommentToken(const unsigned char* Text, int32_t from, int32_t limit) {
  return {SkipToStop<>(Text, from, limit), tkComment, rsScript};
}

// A slash alone is an operator byte; "//" starts a line comment and "/*" a block comment.
inline TRuleToken SlashToken(const unsigned char* Text, int32_t Pos, int32_t limit) {
  switch (Text[Pos + 1]) {
    case '*': return {Pos + 2, tkComment, rsBlockComment};
    case '/': return LineCommentToken(Text, Pos + 2, limit);
    default: return {Pos + 1, tkUnknown, rsScript};
  }
}

// A character literal may hold any number of bytes and never goes on in the next line.
inline TRuleToken CharToken(const unsigned char* Text, int32_t Pos, int32_t limit) {
  return {CharLiteralEnd(Text, Pos, limit), tkChar, rsScript};
}

// The opening quotes from Pos on (after an R, if any) are a token of their own; two quotes are
// an empty string and stay in script code; an R or three quotes or more open a raw string.
inline TRuleToken StringOpeningToken(const unsigned char* Text, int32_t Pos, bool rawMark, int32_t& quoteCount) {
  int32_t end = Pos + 1;
  while (Text[end] == '"') ++end;
  quoteCount = end - Pos;
  TRangeState range = quoteCount == 2 ? rsScript : rawMark || quoteCount >= 3 ? rsRawString : rsString;
  return {end, tkString, range};
}

// A piece of string content from Pos (no line end) in Range, rsString or rsRawString, up to the
// line end or after the closing quotes: a run of quoteCount quotes; a string opened by three or
// more quotes also takes every quote directly after its closing run. In rsString a backslash
// escapes the next byte; the bytes of a double-byte character are taken one by one, so a trail
// byte equal to a backslash escapes too, as the kernel's scanner reads it.
inline TRuleToken StringBodyToken(const unsigned char* Text, int32_t Pos, int32_t limit, TRangeState range,
                                  int32_t quoteCount) {
  for (;;) {
    Pos = range == rsString ? SkipEscapedToQuote(Text, Pos, limit) : SkipToStop<'"'>(Text, Pos, limit);
    if (Text[Pos] != '"') return {Pos, tkString, range};
    int32_t run = 0;
    for (; run < quoteCount && Text[Pos] == '"'; ++run) ++Pos;
    if (run == quoteCount) {
      if (quoteCount >= 3)
        while (Text[Pos] == '"') ++Pos;
      return {Pos, tkString, rsScript};
    }
  }
}

// The token of a quote, '#', '/' or apostrophe at Pos; false for any other byte.
inline bool MarkedToken(const unsigned char* Text, int32_t Pos, int32_t limit, int32_t& quoteCount,
                        TRuleToken& token) {
  switch (Tables.Class[Text[Pos]]) {
    case bcQuote: token = StringOpeningToken(Text, Pos, false, quoteCount); return true;
    case bcHash: token = LineCommentToken(Text, Pos + 1, limit); return true;
    case bcSlash: token = SlashToken(Text, Pos, limit); return true;
    case bcApostrophe: token = CharToken(Text, Pos, limit); return true;
    default: return false;
  }
}

// The first position at or after Pos where the line ends or an opening delimiter may start: a
// '<' or '{' before a '%', or one that ends a block of sixteen (the caller's delimiter test
// decides). Page text is full of tags, and stopping at every '<' would cost a scan each.
inline int32_t SkipPageText(const unsigned char* Text, int32_t Pos, int32_t limit) {
#if defined(__SSE2__)
  if (limit >= 16)
    return FirstStop(Text, Pos, limit, [](const unsigned char* at) {
      __m128i bytes = LoadBlock(at);
      uint32_t open = MaskOfByte(bytes, '<') | MaskOfByte(bytes, '{');
      return LineEndMask(bytes) | (open & ((MaskOfByte(bytes, '%') >> 1) | 0x8000));
    });
#endif
  for (;; ++Pos) {
    unsigned char b = Text[Pos];
    if (b == 0 || b == 10 || b == 13 || b == '<' || b == '{') return Pos;
  }
}

// Plain tokens of script code (words, blanks, decimal numbers, single operator bytes) found from
// bit masks of up to 64 bytes of the line, so that splitting a run of them costs about the same
// whatever its tokens, and the emitting loop's branch mispredicts once per run rather than once
// per token. A window's masks are made once and serve every run of script code in it.

// Bit i stands for byte i of sixteen.
struct TBlockMasks {
  uint32_t Stop;   // bytes the short way leaves to the token scanner: 0, LF, CR, '"', '#', '/',
                   // apostrophe, '%', and every byte from 0x80 (lead bytes among them)
  uint32_t Space;  // 1 to 32 except LF and CR
  uint32_t Word;   // letters, digits, underscore
  uint32_t Digit;
  uint32_t Mark;   // 'R' and '0': before a double quote, an R marks a raw string, and before an x
                   // or X, a 0 starts a hexadecimal number
};

// Told from the byte classes: a byte that starts no word, blank, number or operator byte, or a
// '%' (which may close a script block), or any byte from 0x80.
constexpr bool IsPlainStop(unsigned char b) {
  const TByteClass c = ClassOf(b);
  return (c != bcSpace && c != bcDigit && c != bcLetter && c != bcOther) || b == '%' || b >= 0x80;
}

// The short way and the token scanner read one description: every byte the start rules send to
// the token scanner is a stop of the short way, or a mark ('0', 'R') that the short way looks at
// itself; every stop but 0x80 and 0xFF (no lead bytes, single unknown bytes) is sent there too.
constexpr bool StopsAgreeWithStartRules() {
  for (int b = 0; b < 256; ++b) {
    const bool special = StartRuleOf(b).Special, stop = IsPlainStop(static_cast<unsigned char>(b));
    if (special && !stop && b != '0' && b != 'R') return false;
    if (stop && !special && b != 0x80 && b != 0xFF) return false;
  }
  return true;
}
static_assert(StopsAgreeWithStartRules());

// A portable spelling of ClassifyBlock: what the vector form computes, byte by byte.
inline TBlockMasks ClassifyBlockBytes(const unsigned char* bytes) {
  TBlockMasks m{};
  for (int i = 0; i < 16; ++i) {
    unsigned char b = bytes[i];
    uint32_t bit = uint32_t{1} << i;
    m.Stop |= IsPlainStop(b) ? bit : 0;
    m.Space |= !IsPlainStop(b) && b <= 32 ? bit : 0;
    m.Word |= Has(b, bfWord) ? bit : 0;
    m.Digit |= Has(b, bfDecimal) ? bit : 0;
    m.Mark |= b == 'R' || b == '0' ? bit : 0;
  }
  return m;
}

#if defined(__SSE2__)
// Bytes from lo to hi: moved so that lo becomes -128, then one signed compare.
inline __m128i BytesWithin(__m128i bytes, unsigned char lo, unsigned char hi) {
  __m128i moved = _mm_add_epi8(bytes, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
  return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + (hi - lo) + 1)));
}

inline uint32_t MaskOf(__m128i lanes) { return static_cast<uint32_t>(_mm_movemask_epi8(lanes)); }

inline TBlockMasks ClassifyBlock(const unsigned char* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  const __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));  // A-Z to a-z
  // '"' and '#' differ in the lowest bit only, '%' and '\'' in the next.
  const __m128i quoteOrHash = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8('#'));
  const __m128i percentOrApostrophe = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(2)), _mm_set1_epi8('\''));
  __m128i stop = _mm_or_si128(_mm_or_si128(is(0), is(10)), _mm_or_si128(is(13), is('/')));
  stop = _mm_or_si128(stop, _mm_or_si128(quoteOrHash, percentOrApostrophe));
  const __m128i digit = BytesWithin(v, '0', '9');
  const __m128i letter = _mm_or_si128(BytesWithin(folded, 'a', 'z'), is('_'));
  // Up to 32, compared signed after the sign bit is flipped; the stops among them go below.
  const __m128i low = _mm_cmplt_epi8(_mm_xor_si128(v, _mm_set1_epi8(-128)), _mm_set1_epi8(33 - 128));
  TBlockMasks m;
  m.Stop = MaskOf(stop) | MaskOf(v);  // the sign bit: every byte from 0x80
  m.Space = MaskOf(low) & ~m.Stop;
  m.Word = MaskOf(_mm_or_si128(letter, digit));
  m.Digit = MaskOf(digit);
  m.Mark = MaskOf(_mm_or_si128(is('R'), is('0')));
  return m;
}
#else
inline TBlockMasks ClassifyBlock(const unsigned char* Bytes) { return ClassifyBlockBytes(Bytes); }
#endif

// Up to 64 bytes of a line from Base on; bit i stands for byte Base + i. The bytes are read from
// Bytes, which holds Readable bytes: the line and its zero, or from the first Fill on a
// zero-padded copy of a line shorter than sixteen bytes, so that every load of sixteen bytes
// stays inside.
struct TPlainWindow {
  const unsigned char* Bytes = nullptr;
  int32_t Readable = 0;
  int32_t Base = 0;
  int32_t Count = 0;  // bytes covered; always includes the line's zero when less than 64
  uint64_t Stop = 0, Space = 0, Word = 0, Digit = 0, Mark = 0;
  alignas(16) unsigned char Copy[16];

  // Nothing is read yet: many lines have no script code, or none that the short way takes.
  TPlainWindow(const unsigned char* Text, int32_t limit) : Bytes(Text), Readable(limit) {}

  // The copy is gathered in registers and stored at once, so that the sixteen-byte load of it
  // that follows can take the stored value directly: a load that spans several smaller stores
  // waits until they reach the cache.
  void CopyShortLine(const unsigned char* Text, int32_t limit) {
    uint64_t low, high = 0;
    if (limit >= 8) {
      std::memcpy(&low, Text, 8);
      uint64_t tail;
      std::memcpy(&tail, Text + limit - 8, 8);
      high = (tail >> 1) >> (8 * (16 - limit) - 1);  // bytes 8 to limit - 1
    } else if (limit >= 4) {
      uint32_t head, tail;
      std::memcpy(&head, Text, 4);
      std::memcpy(&tail, Text + limit - 4, 4);
      low = head | uint64_t{tail} << (8 * (limit - 4));
    } else {
      low = Text[0] | (limit > 1 ? uint64_t{Text[1]} << 8 : 0);  // Text[limit - 1] is the zero
    }
#if defined(__SSE2__)
    _mm_store_si128(reinterpret_cast<__m128i*>(Copy),
                    _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)));
#else
    std::memcpy(Copy, &low, 8);
    std::memcpy(Copy + 8, &high, 8);
#endif
  }

  // The masks of the bytes from at on. Past the readable bytes the masks are empty.
  void Fill(int32_t at) {
    if (Readable < 16) {
      CopyShortLine(Bytes, Readable);
      Bytes = Copy;
      Readable = 16;
    }
    Base = at;
    Count = std::min(64, Readable - at);
    Stop = Space = Word = Digit = Mark = 0;
    int place = 0;
    for (; place + 16 <= Count; place += 16) Put(ClassifyBlock(Bytes + at + place), 0, place);
    // The last bytes are read as the sixteen that end the readable bytes, moved down.
    if (place < Count) Put(ClassifyBlock(Bytes + Readable - 16), at + place - (Readable - 16), place);
  }

  void Put(const TBlockMasks& m, int drop, int place) {
    Stop |= uint64_t{m.Stop >> drop} << place;
    Space |= uint64_t{m.Space >> drop} << place;
    Word |= uint64_t{m.Word >> drop} << place;
    Digit |= uint64_t{m.Digit >> drop} << place;
    Mark |= uint64_t{m.Mark >> drop} << place;
  }
};

// The plain tokens of a window from bit first on: bit i of Starts is set where one starts, and
// the last of them ends at bit End. Stopped: End is a byte for the token scanner; otherwise End
// is the start of a token that may run on past the window (its end is unknown here), and Starts
// is 0 when that token starts at first.
struct TPlainSplit {
  uint64_t Starts;
  uint64_t Words;  // the starts of words
  int End;
  bool Stopped;
};

inline TPlainSplit SplitWindow(const TPlainWindow& w, int first) {
  // Nothing before first counts: a token starts there, whatever the byte before it.
  const uint64_t keep = ~uint64_t{0} << first;
  const uint64_t space = w.Space & keep, word = w.Word & keep, digit = w.Digit & keep;
  uint64_t stop = w.Stop & keep;
  // A number is the run of digits at the start of a word run; a letter after it starts a word.
  const uint64_t numberStarts = digit & ~(word << 1);
  const uint64_t numberDigits = ((digit + numberStarts) ^ digit) & digit;
  const uint64_t letters = word & ~digit;
  uint64_t wordStarts = letters & (~(word << 1) | (numberDigits << 1));
  const uint64_t single = keep & ~(stop | space | word);
  uint64_t starts = (space & ~(space << 1)) | numberStarts | wordStarts | single;
  // R" is a raw string's mark and 0x a hexadecimal number, but only at the start of a token.
  // The byte after such an R or 0 is inside the line: the line's zero comes later.
  for (uint64_t marks = w.Mark & (numberStarts | wordStarts); marks != 0; marks &= marks - 1) {
    int at = std::countr_zero(marks);
    const unsigned char* b = w.Bytes + w.Base + at;
    if (b[0] == 'R') {
      if (b[1] != '"') continue;
      stop |= marks & -marks;
      break;
    }
    if ((b[1] | 0x20) != 'x') continue;
    // 0x and the hexadecimal digits after it are one number; a word may start after it, an R
    // among them with its raw string's mark. The token scanner takes a number that may run
    // past the window. The digits stop at the line's zero at the latest.
    int end = SkipWhile(w.Bytes, w.Base + at + 2, bfHex) - w.Base;
    if (end >= 64) {
      stop |= marks & -marks;
      break;
    }
    uint64_t inside = ((uint64_t{1} << end) - 1) & (~uint64_t{1} << at), next = uint64_t{1} << end;
    starts = (starts & ~inside) | next;
    wordStarts = (wordStarts & ~inside) | (letters & next);
    if (w.Bytes[w.Base + end] == 'R' && w.Bytes[w.Base + end + 1] == '"') {
      stop |= next;
      break;
    }
  }
  if (stop == 0) {
    int end = 63 - std::countl_zero(starts);  // the last token may go on past the window
    starts &= ~(uint64_t{1} << end);
    return {starts, starts & wordStarts, end, false};
  }
  int end = std::countr_zero(stop);
  // A run of blanks goes on through LF and CR: the token scanner takes the whole run.
  unsigned char b = w.Bytes[w.Base + end];
  if ((b == 10 || b == 13) && ((space << 1) >> end & 1) != 0)
    end = 63 - std::countl_zero(starts & ((uint64_t{1} << end) - 1));
  starts &= (uint64_t{1} << end) - 1;
  return {starts, starts & wordStarts, end, true};
}

// The first Length bytes (at most eight) of the word from Start to End, the first byte lowest,
// read by one load inside the window's readable bytes: from Start when eight bytes fit after
// it, else the eight that end at End.
inline uint64_t WindowWordKey(const TPlainWindow& w, int32_t start, int32_t end) {
  int32_t length = std::min(end - start, 8);
  bool fromEnd = start + 8 > w.Readable;
  uint64_t bytes;
  std::memcpy(&bytes, w.Bytes + (fromEnd ? end - 8 : start), 8);
  unsigned shift = fromEnd ? 64 - 8 * static_cast<unsigned>(length) : 0;
  return TKeywordIndex::WordKey(bytes >> shift, static_cast<size_t>(length));
}

}  // namespace LexerBytes
