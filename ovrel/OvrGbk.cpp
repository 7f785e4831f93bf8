/*
 * Converts between the kernel's GBK/GB18030 texts and Unicode or UTF-8. Two tables are built once,
 * on first use, by asking iconv about every two-byte pair and every code point of the Basic
 * Multilingual Plane. GbkToUnicode and AppendUnicodeAsGbk read those tables, and only four-byte
 * forms and characters beyond the plane go through iconv on each call. The whole-text converters
 * copy ASCII runs eight bytes at a time, convert the rest one character at a time, and stop at the
 * first character that fails.
 */
#include "OvrGbk.h"

#include <iconv.h>

#include <cstring>
#include <memory>

namespace Ovrel {

namespace {

// Trail bytes 0x40 to 0xFE give 191 slots per lead, 0x7F included, so TwoByteIndex needs no gap;
// 126 leads give 24066 slots.
constexpr size_t TrailCount = 0xFE - 0x40 + 1;
constexpr size_t TwoByteCount = (0xFE - 0x81 + 1) * TrailCount;

// Lead 0x81 with trail 0x40 is slot 0, and lead 0x82 with trail 0x40 is slot 191; the caller must
// pass a lead of at least 0x81 and a trail of at least 0x40.
size_t TwoByteIndex(unsigned char lead, unsigned char trail) { return (lead - 0x81u) * TrailCount + (trail - 0x40u); }

// Converts one character with iconv; false when iconv refuses it.
bool IconvOne(iconv_t handle, const char* in, size_t inSize, char* out, size_t& outSize) {
  // The handle is reused for every character, so its conversion state is reset first and cannot
  // carry over from the previous call.
  iconv(handle, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in);
  size_t srcLeft = inSize, dstLeft = outSize;
  char* dst = out;
  // A partial conversion (srcLeft not zero) is refused as well, so the input must be exactly one
  // character.
  if (iconv(handle, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0) return false;
  // outSize becomes the number of bytes written.
  outSize -= dstLeft;
  return true;
}

class TIconv {
public:
  TIconv(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~TIconv() {
    if (Valid()) iconv_close(FHandle);
  }
  TIconv(const TIconv&) = delete;
  TIconv& operator=(const TIconv&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return FHandle; }

private:
  iconv_t FHandle;
};

// Bytes D6 D0 give 0xD6D0.
uint32_t BigEndian(const char* bytes, size_t Count) {
  uint32_t code = 0;
  for (size_t i = 0; i < Count; ++i) code = (code << 8) | static_cast<unsigned char>(bytes[i]);
  return code;
}

// The two tables: Unicode of every two-byte character, and the character code (as
// GbkCharCode gives it) of every character of the Basic Multilingual Plane, 0 for none.
struct TTables {
  // The () value-initialises the arrays, so every slot not filled below stays 0, which means no
  // character.
  std::unique_ptr<char32_t[]> Unicode{new char32_t[TwoByteCount]()};
  std::unique_ptr<uint32_t[]> Code{new uint32_t[0x10000]()};

  TTables() {
    TIconv toUnicode("UTF-32LE", "GB18030"), fromUnicode("GB18030", "UTF-32LE");
    // Without GB18030 in iconv the tables stay empty, and every non-ASCII lookup through them
    // fails.
    if (!toUnicode.Valid() || !fromUnicode.Valid()) return;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
      for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
        if (trail == 0x7F) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        char32_t out = 0;
        size_t outSize = sizeof(out);
        // outSize == 4 requires exactly one UTF-32 unit from the pair.
        if (IconvOne(toUnicode.Handle(), in, 2, reinterpret_cast<char*>(&out), outSize) && outSize == 4)
          Unicode[TwoByteIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] = out;
      }
    for (char32_t c = 0; c < 0x10000; ++c) {
      // Surrogates are skipped because they are no characters, so their slots stay 0.
      if (c >= 0xD800 && c < 0xE000) continue;
      char out[8];
      size_t outSize = sizeof(out);
      // A code is stored only when its bytes form exactly one character by GbkCharLength's rules,
      // big-endian as GbkCharCode reads it, so that AppendGbkChar writes the same bytes back.
      if (IconvOne(fromUnicode.Handle(), reinterpret_cast<const char*>(&c), 4, out, outSize) &&
          GbkCharLength(out, outSize) == outSize)
        Code[c] = BigEndian(out, outSize);
    }
  }
};

const TTables& Tables() {
  // This is a function-local static, so C++ builds it once, on the first call, even when threads
  // race.
  static const TTables tables;
  return tables;
}

// The Unicode of a four-byte form, through iconv, which knows the ranges GB18030 defines.
int32_t FourByteToUnicode(std::string_view ch) {
  std::string utf8;
  if (!TryAnsiToUtf8(ch, utf8)) return -1;
  char32_t code;
  size_t length;
  // The answer must decode to exactly one well-formed UTF-8 character; anything else gives -1.
  if (!ReadUtf8(utf8, 0, code, length) || length != utf8.size()) return -1;
  return static_cast<int32_t>(code);
}

// A few characters beyond the plane have two-byte codes (0xFE51 is U+20087); the rest take the
// four-byte form.
bool BeyondPlaneToGbk(std::string& out, char32_t Code) {
  std::string utf8, gbk;
  AppendUtf8(utf8, Code);
  // gbk.empty() is checked before GbkCharLength, which needs a text that is not empty; the result
  // must be exactly one character.
  if (!TryUtf8ToAnsi(utf8, gbk) || gbk.empty() || GbkCharLength(gbk) != gbk.size()) return false;
  out += gbk;
  return true;
}

}  // namespace

// Eight bytes are tested at once: any byte with its top bit set makes the mask non-zero, and the
// byte loop below then finds which one. memcpy avoids an unaligned load.
size_t AsciiRunLength(std::string_view Text, size_t Pos) {
  size_t start = Pos;
  while (Pos + 8 <= Text.size()) {
    uint64_t word;
    std::memcpy(&word, Text.data() + Pos, 8);
    if (word & 0x8080808080808080ull) break;
    Pos += 8;
  }
  while (Pos < Text.size() && static_cast<unsigned char>(Text[Pos]) < 0x80) ++Pos;
  return Pos - start;
}

size_t GbkCharCount(std::string_view Text) {
  size_t count = 0;
  // Each step advances by one character's length, so a stray byte counts as one character; 'a'
  // followed by D6 D0 counts 2.
  for (size_t i = 0; i < Text.size(); i += GbkCharLength(Text.data() + i, Text.size() - i)) ++count;
  return count;
}

uint32_t GbkCharCode(std::string_view ch) { return BigEndian(ch.data(), ch.size()); }

bool IsGbkCharCode(int64_t Code) {
  if (Code < 0) return false;
  if (Code < 0x100) return true;
  char bytes[4];
  // Codes below 0x10000 are tried as two bytes and codes up to 32 bits as four; larger codes get
  // count 0 and are refused. 0x8130 gives bytes 81 30, which GbkCharLength reads as length 1, so
  // the code is refused.
  size_t count = Code < 0x10000 ? 2 : Code <= 0xFFFFFFFFll ? 4 : 0;
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(Code >> (8 * (count - 1 - i)));
  return count && GbkCharLength(bytes, count) == count;
}

void AppendGbkChar(std::string& out, uint32_t Code) {
  // Bytes are written most significant first: 0xD6D0 gives D6 D0.
  size_t count = Code < 0x100 ? 1 : Code < 0x10000 ? 2 : 4;
  for (size_t i = 0; i < count; ++i) out += static_cast<char>(Code >> (8 * (count - 1 - i)));
}

int32_t GbkToUnicode(std::string_view ch) {
  unsigned char lead = static_cast<unsigned char>(ch[0]);
  // A single byte from 0x80 up is a stray byte and has no Unicode.
  if (ch.size() == 1) return lead < 0x80 ? lead : -1;
  if (ch.size() == 2) {
    char32_t code = Tables().Unicode[TwoByteIndex(lead, static_cast<unsigned char>(ch[1]))];
    return code ? static_cast<int32_t>(code) : -1;
  }
  return FourByteToUnicode(ch);
}

bool AppendUnicodeAsGbk(std::string& out, char32_t Code) {
  if (Code < 0x80) {
    out += static_cast<char>(Code);
    return true;
  }
  // Beyond the plane there is no table, and codes above U+10FFFF are refused before iconv sees
  // them.
  if (Code >= 0x10000) return Code <= 0x10FFFF && BeyondPlaneToGbk(out, Code);
  uint32_t code = Tables().Code[Code];
  // A 0 slot covers the skipped surrogates and the codes iconv refused.
  if (!code) return false;
  AppendGbkChar(out, code);
  return true;
}

void AppendUtf8(std::string& out, char32_t Code) {
  if (Code < 0x80) {
    out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    // U+00E9 gives 0xC0|3 = C3, then 0x80|0x29 = A9.
    out += static_cast<char>(0xC0 | (Code >> 6));
    out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    out += static_cast<char>(0xE0 | (Code >> 12));
    out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (Code >> 18));
    out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

bool ReadUtf8(std::string_view Text, size_t Pos, char32_t& Code, size_t& length) {
  unsigned char b = static_cast<unsigned char>(Text[Pos]);
  if (b < 0x80) {
    Code = b;
    length = 1;
    return true;
  }
  // C0 and C1 could only begin overlong forms, and leads above F4 would exceed U+10FFFF, so all of
  // them are refused.
  size_t trail = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 0;
  // The last trail byte sits at Pos + trail, which must lie inside the text.
  if (!trail || Pos + trail >= Text.size()) return false;
  // The payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  char32_t code = b & (0x3F >> trail);
  for (size_t k = 1; k <= trail; ++k) {
    unsigned char c = static_cast<unsigned char>(Text[Pos + k]);
    if ((c & 0xC0) != 0x80) return false;
    code = (code << 6) | (c & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
  // Overlong forms fail the minimum for their length: E0 80 80 decodes to 0, which is below 0x800.
  if (code < least[trail] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return false;
  Code = code;
  length = trail + 1;
  return true;
}

bool GbkToUtf8(std::string_view gbk, std::string& utf8, size_t* badOffset) {
  utf8.clear();
  // Reserving half as much again covers the case where two-byte GBK characters become three UTF-8
  // bytes.
  utf8.reserve(gbk.size() + gbk.size() / 2);
  for (size_t i = 0; i < gbk.size();) {
    size_t run = AsciiRunLength(gbk, i);
    utf8.append(gbk.data() + i, run);
    i += run;
    if (i >= gbk.size()) break;
    // A stray byte has length 1 and GbkToUnicode gives it -1, so the conversion stops at its
    // offset.
    size_t length = GbkCharLength(gbk.data() + i, gbk.size() - i);
    int32_t code = GbkToUnicode(gbk.substr(i, length));
    if (code < 0) {
      if (badOffset) *badOffset = i;
      return false;
    }
    AppendUtf8(utf8, static_cast<char32_t>(code));
    i += length;
  }
  return true;
}

bool Utf8ToGbk(std::string_view utf8, std::string& gbk, size_t* badOffset) {
  gbk.clear();
  gbk.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t run = AsciiRunLength(utf8, i);
    gbk.append(utf8.data() + i, run);
    i += run;
    if (i >= utf8.size()) break;
    char32_t code;
    size_t length;
    // Malformed UTF-8 and a character that GB18030 cannot hold both fail here, reporting the
    // offset of that character's first byte.
    if (!ReadUtf8(utf8, i, code, length) || !AppendUnicodeAsGbk(gbk, code)) {
      if (badOffset) *badOffset = i;
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace Ovrel
