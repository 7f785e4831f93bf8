/*
 * Converts between GBK bytes (GB18030 four-byte forms included) and the UTF-8 text the editor
 * holds, and turns UTF-8 files into editor text and back. Two-byte characters go through TTables,
 * which is built once on first use by converting every lead/trail pair at once; four-byte
 * characters and anything missing from the tables go to the converter one at a time. Utf8Length is
 * the one UTF-8 check, shared by the encoders, the column helpers and IsUtf8. All bulk output
 * passes through a TWriter, whose destructor flushes, so a result string is complete only when the
 * method returns.
 */
#include "SynEditCodec.h"

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "CodePage.h"

namespace {

// There are 191 slots per lead byte, with 0x7F keeping its slot. For example, lead 0x81 with trail
// 0x40 is index 0, and lead 0x82 with trail 0x40 is index 191.
constexpr int TrailCount = 0xFF - 0x40;  // trail bytes 0x40 to 0xFE

inline bool IsTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
// A digit as the second byte marks GB18030's four-byte form rather than a two-byte pair.
inline bool IsDigit(unsigned char b) { return b >= 0x30 && b <= 0x39; }

// The two-byte characters both ways, built from iconv's own GB18030 so that both always agree.
// A few two-byte codes (FE51, FE52, FE53, FE6C, FE76, FE91) stand for characters beyond the
// Basic Multilingual Plane; they are kept apart.
struct TTables {
  // The table holds 126 lead rows of 191 slots each; the 0x7F slots are never filled and stay 0.
  std::array<char32_t, (0xFF - 0x81) * TrailCount> ToUnicode{};  // 0: not a character
  // This table is indexed by the code point itself; when two pairs give the same code point, the
  // later pair overwrites the earlier one.
  std::array<uint16_t, 0x10000> ToGbk{};                           // lead << 8 | trail; 0: none
  std::vector<std::pair<char32_t, uint16_t>> SupplementaryToGbk;

  // All 23940 valid pairs are joined into one string, so a single conversion call covers nearly
  // every pair.
  TTables() {
    std::string pairs;
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail)
        if (trail != 0x7F) pairs += {static_cast<char>(lead), static_cast<char>(trail)};
    Fill(pairs);
  }

  // Converts all pairs at once; a pair that iconv refuses is left out and the rest goes on.
  void Fill(std::string_view pairs) {
    std::string utf8;
    size_t bad = 0;
    while (!pairs.empty()) {
      bool ok = TryAnsiToUtf8(pairs, utf8, &bad);
      // On failure, bad is used as the offset where conversion stopped, rounded down to a pair
      // boundary; for example, 7 becomes 6, keeping pairs 0 to 2.
      size_t good = ok ? pairs.size() : bad - bad % 2;
      // The output of the failed call is not used, so only the good prefix is converted again.
      if (!ok) TryAnsiToUtf8(pairs.substr(0, good), utf8);
      Record(pairs.substr(0, good), utf8);
      // The good prefix is dropped along with the refused pair after it; on success the whole
      // input is consumed and the loop ends.
      pairs.remove_prefix(ok ? good : good + 2);
    }
  }

  // Pairs and utf8 are walked in step, taking one code point per pair, so each pair must have
  // produced exactly one character.
  void Record(std::string_view pairs, std::string_view utf8) {
    size_t u = 0;
    for (size_t i = 0; i + 1 < pairs.size(); i += 2) {
      char32_t c = NextCodePoint(utf8, u);
      auto lead = static_cast<unsigned char>(pairs[i]);
      auto trail = static_cast<unsigned char>(pairs[i + 1]);
      ToUnicode[static_cast<size_t>((lead - 0x81) * TrailCount + (trail - 0x40))] = c;
      auto pair = static_cast<uint16_t>(lead << 8 | trail);
      if (c < 0x10000)
        ToGbk[c] = pair;
      else
        SupplementaryToGbk.emplace_back(c, pair);
    }
  }

  // Decodes the code point at S[i] with no checks and advances i past it. For example, E4 B8 80
  // gives len 3, then 0x04, then 0x138, then 0x4E00.
  static char32_t NextCodePoint(std::string_view S, size_t& i) {
    auto b = static_cast<unsigned char>(S[i]);
    int len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = b & (0xFF >> (len + 1));
    for (int k = 1; k < len; ++k) c = c << 6 | (static_cast<unsigned char>(S[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(len);
    return c;
  }
};

const TTables& Tables() {
  // The first call builds the tables, and C++ static initialisation makes that happen once even
  // across threads. The tables live on the heap because ToGbk alone is 128 KiB.
  static const auto instance = std::make_unique<TTables>();
  return *instance;
}

// The two-byte code of c (lead << 8 | trail), 0 when GB18030 writes c in four bytes.
uint16_t TwoByteCode(const TTables& t, char32_t c) {
  // Code points in the Basic Multilingual Plane are a direct lookup; the few supplementary ones
  // are found by a linear search.
  if (c < 0x10000) return t.ToGbk[c];
  for (const auto& [ch, pair] : t.SupplementaryToGbk)
    if (ch == c) return pair;
  return 0;
}

// Output in pieces through a buffer on the stack, so that a large text costs no per-byte growth.
class TWriter {
public:
  explicit TWriter(std::string& out) : FOut(out) {}
  // Flushing in the destructor is what completes the output, including when a caller returns early
  // on bad input.
  ~TWriter() { Flush(); }
  void Put(char c) {
    if (FUsed == sizeof(FBuffer)) Flush();
    FBuffer[FUsed++] = c;
  }
  void Put(const char* p, size_t n) {
    // Flushes first when the chunk would overflow the buffer, so the bytes stay in order.
    if (FUsed + n > sizeof(FBuffer)) Flush();
    // A chunk larger than the whole buffer is appended directly, after the flush above.
    if (n > sizeof(FBuffer)) return FOut.append(p, n), void();
    for (size_t i = 0; i < n; ++i) FBuffer[FUsed + i] = p[i];
    FUsed += n;
  }
  void Flush() {
    FOut.append(FBuffer, FUsed);
    FUsed = 0;
  }

private:
  std::string& FOut;
  // Each writer carries this 64 KiB buffer on the stack.
  char FBuffer[1 << 16];
  size_t FUsed = 0;
};

// Writes c as 2, 3 or 4 UTF-8 bytes by range; for example, 0x4E00 gives E4 B8 80.
void PutUtf8(TWriter& w, char32_t c) {
  char b[4];
  if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | c >> 6);
    b[1] = static_cast<char>(0x80 | (c & 0x3F));
    return w.Put(b, 2);
  }
  if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | c >> 12);
    b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F));
    return w.Put(b, 3);
  }
  b[0] = static_cast<char>(0xF0 | c >> 18);
  b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  b[3] = static_cast<char>(0x80 | (c & 0x3F));
  w.Put(b, 4);
}

// One GBK character at p (not ASCII) into UTF-8; answers its length, 0 when it is not GBK.
size_t DecodeChar(const TTables& t, const unsigned char* p, size_t left, TWriter& w) {
  if (left < 2 || !IsLeadByte(p[0])) return 0;
  if (IsDigit(p[1])) {
    std::string utf8;
    // The four-byte form goes to the converter whole and needs all four bytes to be present.
    if (left < 4 || !TryAnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p), 4), utf8)) return 0;
    w.Put(utf8.data(), utf8.size());
    return 4;
  }
  if (!IsTrail(p[1])) return 0;
  char32_t c = t.ToUnicode[static_cast<size_t>((p[0] - 0x81) * TrailCount + (p[1] - 0x40))];
  // A zero entry is a pair the converter refused, or a trail slot that was never filled.
  if (c == 0) return 0;
  PutUtf8(w, c);
  return 2;
}

// The length of the UTF-8 sequence at p, 0 when it is not one.
size_t Utf8Length(const unsigned char* p, size_t left, char32_t& c) {
  unsigned char b = p[0];
  // Bytes 0x80 to 0xC1 are continuation bytes or overlong two-byte leads, and bytes above 0xF4
  // would exceed U+10FFFF, so both give 0.
  size_t len = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
  if (len == 0 || len > left) return 0;
  c = len == 1 ? b : b & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[k] & 0x3F);
  }
  // Two-byte overlongs were already excluded by the 0xC2 bound above.
  bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  // Rejects surrogates and anything past U+10FFFF; for example, F4 90 80 80 decodes to 0x110000
  // and gives 0.
  bool invalid = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF);
  return overlong || invalid ? 0 : len;
}

// The GBK bytes of one character that is not ASCII; answers how many (2 or 4).
size_t EncodeChar(const TTables& t, const unsigned char* p, size_t len, char32_t c, char* out) {
  uint16_t pair = TwoByteCode(t, c);
  if (pair != 0) {
    out[0] = static_cast<char>(pair >> 8);
    out[1] = static_cast<char>(pair & 0xFF);
    return 2;
  }
  // A character missing from the tables is passed to the converter as its original UTF-8 bytes.
  std::string gbk;
  TryUtf8ToAnsi(std::string_view(reinterpret_cast<const char*>(p), len), gbk);
  for (size_t i = 0; i < gbk.size() && i < 4; ++i) out[i] = gbk[i];
  return gbk.size() == 4 ? 4 : 2;
}

}  // namespace

bool TGbkCodec::DecodeDocument(std::string_view gbk, std::string& utf8, size_t& badOffset) {
  const TTables& t = Tables();
  utf8.clear();
  // The reserve assumes text that is mostly two-byte characters plus some line-end growth; it is
  // only a size hint.
  utf8.reserve(gbk.size() + gbk.size() / 4 + 16);
  TWriter w(utf8);
  auto* p = reinterpret_cast<const unsigned char*>(gbk.data());
  size_t n = gbk.size();
  for (size_t i = 0; i < n;) {
    size_t start = i;
    while (i < n && p[i] < 0x80 && p[i] != '\r' && p[i] != '\n') ++i;
    w.Put(gbk.data() + start, i - start);
    if (i == n) break;
    // CR LF counts as one break, and a lone CR or lone LF counts as one each, so "a\r\rb" gets two
    // CR LF pairs.
    if (p[i] == '\r' || p[i] == '\n') {
      w.Put("\r\n", 2);
      i += p[i] == '\r' && i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
      continue;
    }
    size_t len = DecodeChar(t, p + i, n - i, w);
    // The text decoded so far stays in utf8, because the writer flushes when the method returns.
    if (len == 0) return badOffset = i, false;
    i += len;
  }
  return true;
}

// Unlike DecodeDocument, this leaves line ends exactly as they are.
bool TGbkCodec::Encode(std::string_view utf8, std::string& gbk, size_t& badOffset) {
  const TTables& t = Tables();
  gbk.clear();
  gbk.reserve(utf8.size());
  TWriter w(gbk);
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    size_t start = i;
    while (i < n && p[i] < 0x80) ++i;
    w.Put(utf8.data() + start, i - start);
    if (i == n) break;
    char32_t c = 0;
    size_t len = Utf8Length(p + i, n - i, c);
    if (len == 0) return badOffset = i, false;
    char out[4];
    w.Put(out, EncodeChar(t, p + i, len, c, out));
    i += len;
  }
  return true;
}

void TGbkCodec::EncodeLine(std::string_view utf8, TGbkLine& Line) {
  const TTables& t = Tables();
  // The fast path: an all-ASCII line is its own GBK, with Ascii true and Utf8Pos left empty.
  Line.Bytes.assign(utf8);
  Line.Ascii = true;
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  size_t i = 0;
  while (i < n && p[i] < 0x80) ++i;
  if (i == n) return Line.Utf8Pos.clear();
  Line.Ascii = false;
  // The ASCII prefix is kept and mapped to itself, and the rest is rebuilt character by character.
  Line.Bytes.resize(i);
  Line.Utf8Pos.resize(i);
  for (size_t k = 0; k < i; ++k) Line.Utf8Pos[k] = static_cast<int32_t>(k);
  while (i < n) {
    char32_t c = p[i];
    // For bad UTF-8, len is 0; out[0] already holds the raw byte, which is copied as-is, and the
    // loop advances by one.
    size_t len = p[i] < 0x80 ? 1 : Utf8Length(p + i, n - i, c);
    char out[4] = {static_cast<char>(p[i])};
    size_t bytes = len <= 1 ? 1 : EncodeChar(t, p + i, len, c, out);
    Line.Bytes.append(out, bytes);
    // Every GBK byte of a character maps to that character's first UTF-8 offset. For example, "a中"
    // gives Utf8Pos {0, 1, 1, 4}.
    Line.Utf8Pos.insert(Line.Utf8Pos.end(), bytes, static_cast<int32_t>(i));
    i += len == 0 ? 1 : len;
  }
  // The final entry lets the GBK end offset map to the UTF-8 end.
  Line.Utf8Pos.push_back(static_cast<int32_t>(n));
}

size_t TGbkCodec::GbkLength(std::string_view utf8) {
  const TTables& t = Tables();
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    char32_t c = 0;
    size_t len = p[i] < 0x80 ? 1 : Utf8Length(p + i, n - i, c);
    // ASCII bytes and bad bytes count 1, characters in the two-byte table count 2, and all others
    // count 4.
    count += len <= 1 ? 1 : TwoByteCode(t, c) != 0 ? 2 : 4;
    i += len == 0 ? 1 : len;
  }
  return count;
}

size_t TGbkCodec::Utf8Offset(std::string_view utf8, size_t Column) {
  const TTables& t = Tables();
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  size_t count = 0;
  size_t i = 0;
  // A Column that falls inside a character moves past it. For "a中", Column 2 gives count 1 then 3,
  // and the answer is 4.
  while (i < n && count < Column) {
    char32_t c = 0;
    size_t len = p[i] < 0x80 ? 1 : Utf8Length(p + i, n - i, c);
    count += len <= 1 ? 1 : TwoByteCode(t, c) != 0 ? 2 : 4;
    i += len == 0 ? 1 : len;
  }
  return i;
}

size_t TGbkCodec::FindNonGbk(std::string_view utf8) {
  const TTables& t = Tables();
  auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  size_t n = utf8.size();
  for (size_t i = 0; i < n;) {
    char32_t c = 0;
    size_t len = p[i] < 0x80 ? 1 : Utf8Length(p + i, n - i, c);
    // Bytes that are not UTF-8 are stepped over, not reported.
    if (len > 1 && TwoByteCode(t, c) == 0) return i;
    i += len == 0 ? 1 : len;
  }
  return std::string_view::npos;
}

// ---- UTF-8 files ----

namespace {

constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";

// Input shorter than the mark simply compares unequal.
bool StartsWithMark(std::string_view bytes) { return bytes.substr(0, Utf8Mark.size()) == Utf8Mark; }

}  // namespace

// Uses the same rules as the encoders' check; empty input is valid.
bool TTextFileCodec::IsUtf8(std::string_view bytes, size_t& badOffset) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    size_t len = Utf8Length(p + i, n - i, c);
    if (len == 0) return badOffset = i, false;
    i += len;
  }
  return true;
}

TTextFormat TTextFileCodec::Detect(std::string_view bytes) {
  TTextFormat format;
  size_t bad = 0;
  // All-ASCII input keeps the GBK default even though it is also valid UTF-8.
  bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // The mark decides alone, before the rest of the bytes are checked.
  if (StartsWithMark(bytes))
    format.Encoding = teUtf8Bom;
  else if (!ascii && IsUtf8(bytes, bad))
    format.Encoding = teUtf8;
  size_t crLf = 0, lf = 0;
  // Only LF bytes are counted, split by whether a CR comes before them; lone CRs count for
  // neither. A tie, such as 2 and 2, gives CR LF.
  for (size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) ++(i > 0 && bytes[i - 1] == '\r' ? crLf : lf);
  format.LineBreak = lf > crLf ? lbLf : lbCrLf;
  return format;
}

bool TTextFileCodec::DecodeUtf8Document(std::string_view bytes, std::string& utf8, size_t& badOffset) {
  size_t skipped = StartsWithMark(bytes) ? Utf8Mark.size() : 0;
  std::string_view text = bytes.substr(skipped);
  // The offset is reported relative to the whole input, mark included.
  if (!IsUtf8(text, badOffset)) return badOffset += skipped, false;
  utf8.clear();
  utf8.reserve(text.size() + text.size() / 32 + 16);
  TWriter w(utf8);
  for (size_t i = 0; i < text.size();) {
    size_t lineEnd = text.find_first_of("\r\n", i);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    w.Put(text.data() + i, lineEnd - i);
    if (lineEnd == text.size()) break;
    w.Put("\r\n", 2);
    i = lineEnd + (text[lineEnd] == '\r' && lineEnd + 1 < text.size() && text[lineEnd + 1] == '\n' ? 2 : 1);
  }
  return true;
}

// Text is taken by value so that its line ends can be compacted in place.
std::string TTextFileCodec::Stored(std::string Text, TTextFormat Format) {
  if (Format.LineBreak == lbLf) {
    size_t out = 0;
    for (size_t i = 0; i < Text.size(); ++i)
      if (!(Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')) Text[out++] = Text[i];
    Text.resize(out);
  }
  // The mark is added after the line-end pass, so it never takes part in it.
  if (Format.Encoding == teUtf8Bom) Text.insert(0, Utf8Mark);
  return Text;
}
