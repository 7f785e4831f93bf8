#pragma once
// Characters of the kernel's texts. Script strings are GBK, and where GBK cannot hold a
// character they hold GB18030's four-byte form of it. A character of such a text is
//   - one byte: below 0x80, or a byte that begins no character (a stray byte);
//   - two bytes: a lead byte 0x81 to 0xFE, then a trail byte 0x40 to 0xFE other than 0x7F;
//   - four bytes: a lead byte, a digit 0x30 to 0x39, a lead byte, a digit.
// Conversion to and from Unicode follows iconv's GB18030 exactly: the two-byte characters and
// the characters of the Basic Multilingual Plane go through tables made from iconv once, the
// rest through iconv itself. The tables are read-only once made, so engines share them as they
// share the registry of built-ins.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "CodePage.h"

namespace Ovrel {

constexpr bool IsGbkTrail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
constexpr bool IsGbkDigit(unsigned char b) { return b >= 0x30 && b <= 0x39; }

// Bytes of the character that begins Text (not empty): 1, 2 or 4.
inline size_t GbkCharLength(const char* Text, size_t left) {
  unsigned char b = static_cast<unsigned char>(Text[0]);
  if (!IsLeadByte(b) || left < 2) return 1;
  unsigned char second = static_cast<unsigned char>(Text[1]);
  if (IsGbkTrail(second)) return 2;
  if (IsGbkDigit(second) && left >= 4 && IsLeadByte(static_cast<unsigned char>(Text[2])) &&
      IsGbkDigit(static_cast<unsigned char>(Text[3])))
    return 4;
  return 1;
}
inline size_t GbkCharLength(std::string_view Text) { return GbkCharLength(Text.data(), Text.size()); }

// Bytes of a UTF-8 character from its first byte (which must begin one).
constexpr size_t Utf8CharLength(unsigned char first) { return first < 0x80 ? 1 : first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2; }

// Length of the run of ASCII bytes (below 0x80) that starts at Pos.
size_t AsciiRunLength(std::string_view Text, size_t Pos);

// Number of characters of the text.
size_t GbkCharCount(std::string_view Text);

// A character value's code is its bytes read as one big-endian number: 'a' is 0x61, '中' is
// 0xD6D0. Bytes must be exactly one character.
uint32_t GbkCharCode(std::string_view ch);
// True when Code is the code of a character (of any of the three lengths).
bool IsGbkCharCode(int64_t Code);
// Appends the bytes of the character with that code (a code that IsGbkCharCode accepts).
void AppendGbkChar(std::string& out, uint32_t Code);

// Unicode of the character that Char holds (exactly one character), or -1 for a stray byte
// and for a four-byte form that stands for no character.
int32_t GbkToUnicode(std::string_view ch);
// Appends the GB18030 bytes of a Unicode character; false when there are none (a surrogate, a
// code beyond U+10FFFF, or one of the few private-use codes that GB18030 moved elsewhere).
bool AppendUnicodeAsGbk(std::string& out, char32_t Code);

// Appends a Unicode character as UTF-8 (Code must be at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t Code);
// The UTF-8 character that begins Text at Pos: its code and length, or false when the bytes
// there are no well-formed UTF-8 (overlong forms and surrogates included).
bool ReadUtf8(std::string_view Text, size_t Pos, char32_t& Code, size_t& length);

// Whole texts. Both answer false, and the offset of the first byte that cannot be converted,
// for a text that is not what it should be; nothing is ever replaced.
bool GbkToUtf8(std::string_view gbk, std::string& utf8, size_t* badOffset = nullptr);
bool Utf8ToGbk(std::string_view utf8, std::string& gbk, size_t* badOffset = nullptr);

}  // namespace Ovrel
