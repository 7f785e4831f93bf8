// The kernel's characters of GBK text and their conversion, checked against the platform's iconv
// conversion over every two-byte character and every character of the Basic Multilingual
// Plane, and the map from a matcher's UTF-8 offsets back to the GBK text's offsets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "CodePage.h"
#include "OvrGbk.h"
#include "OvrRegex.h"

using namespace Ovrel;

namespace {

// Writes each byte as two uppercase hex digits, high half first, so a failing case names its exact
// bytes: "\x81\x30" becomes "8130".
std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// The table shows the length rules: a lead 0x81–0xFE with a trail 0x40–0xFE other than 0x7F makes
// two bytes, and lead, digit 0x30–0x39, lead, digit makes four. Anything else counts as one byte,
// so "\x81\x30\x81" is cut short and gives 1, and lead 0x80 or 0xFF gives 1. Only the shape of the
// bytes matters here, since "\xFE\x39\xFE\x39" has length 4 yet is refused as text further down.
TEST(GbkText, CharacterLengths) {
  struct TCase {
    std::string Bytes;
    size_t Length;
  } const cases[] = {
      {"a", 1},          {"\x81", 1},         {"\x81\x40", 2},         {"\xFE\xFE", 2},
      {"\x81\x7F", 1},   {"\x81\x3F", 1},     {"\x81\x30\x81\x30", 4}, {"\xFE\x39\xFE\x39", 4},
      {"\x81\x30\x81", 1}, {"\x81\x30\x7F\x30", 1}, {"\x80\x40", 1},   {"\xFF\x40", 1},
      {std::string("\x81\0", 2), 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Hex(c.Bytes));
    EXPECT_EQ(GbkCharLength(c.Bytes), c.Length);
  }
  // Counts "a", one two-byte character, one four-byte character and the stray "\xFF": a byte that
  // starts nothing still counts as one character.
  EXPECT_EQ(GbkCharCount("a\xD6\xD0\x81\x30\x81\x30\xFF"), 4u);
  EXPECT_EQ(GbkCharCount(""), 0u);
}

// Covers 126 leads times 190 trails, 23940 pairs. Each pair must also be accepted by the reference
// conversion, and must come back unchanged from UTF-8.
TEST(GbkText, EveryTwoByteCharacterConvertsAsIconvDoes) {
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (unsigned trail = 0x40; trail <= 0xFE; ++trail) {
      // 0x7F is never a trail; "\x81\x7F" has length 1 above.
      if (trail == 0x7F) continue;
      std::string gbk{static_cast<char>(lead), static_cast<char>(trail)};
      SCOPED_TRACE(Hex(gbk));
      std::string expected, ours, back;
      ASSERT_TRUE(TryAnsiToUtf8(gbk, expected));
      ASSERT_TRUE(GbkToUtf8(gbk, ours));
      EXPECT_EQ(ours, expected);
      ASSERT_TRUE(Utf8ToGbk(ours, back));
      EXPECT_EQ(back, gbk);
    }
}

TEST(GbkText, EveryCharacterOfTheBasicPlaneConvertsAsIconvDoes) {
  // Starts at 1, and skips the surrogates 0xD800–0xDFFF because they have no UTF-8 form (the
  // bad-text cases refuse one).
  for (char32_t code = 1; code < 0x10000; ++code) {
    if (code >= 0xD800 && code < 0xE000) continue;
    std::string utf8;
    AppendUtf8(utf8, code);
    std::string expected, ours;
    bool iconvOk = TryUtf8ToAnsi(utf8, expected);
    bool oursOk = Utf8ToGbk(utf8, ours);
    // Both sides must refuse the same code points; the code is printed in hex to name the failure.
    ASSERT_EQ(oursOk, iconvOk) << std::hex << static_cast<uint32_t>(code);
    if (!oursOk) continue;
    ASSERT_EQ(ours, expected) << std::hex << static_cast<uint32_t>(code);
    // The result must be one whole character, and it must decode back to the same code point.
    ASSERT_EQ(GbkCharLength(ours), ours.size());
    ASSERT_EQ(GbkToUnicode(ours), static_cast<int32_t>(code));
  }
}

TEST(GbkText, CharactersBeyondThePlaneUseTheFourByteForm) {
  std::string gbk, utf8;
  // A code point above 0xFFFF has no two-byte form, so it takes the four-byte one and comes back
  // through both directions.
  ASSERT_TRUE(Utf8ToGbk("\xF0\x9F\x98\x80", gbk));
  EXPECT_EQ(Hex(gbk), "9439FC36");
  EXPECT_EQ(GbkToUnicode(gbk), 0x1F600);
  ASSERT_TRUE(GbkToUtf8(gbk, utf8));
  EXPECT_EQ(utf8, "\xF0\x9F\x98\x80");
}

TEST(GbkText, BadTextsNameTheirFirstBadByte) {
  struct TCase {
    std::string Text;
    bool FromGbk;
    size_t Offset;
  } const cases[] = {
      {"ab\xFF", true, 2},
      {"\xD6\xD0\x80", true, 2},
      {"a\x81", true, 1},
      {"\xFE\x39\xFE\x39", true, 0},          // a four-byte form beyond every character
      {"a\xC3", false, 1},                    // cut short
      {"\xC0\x80", false, 0},                 // overlong
      {"x\xED\xA0\x80", false, 1},            // a surrogate
      {"\xF4\x90\x80\x80", false, 0},         // beyond U+10FFFF
      {"ok\xEE\x9E\x8D", false, 2},           // U+E78D, which GB18030 moved elsewhere
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(Hex(c.Text));
    std::string out;
    // 99 matches no expected offset, so a call that leaves the offset unset fails the check.
    size_t bad = 99;
    // Each case picks its direction. The offset is that of the first bad byte: in "\xD6\xD0\x80"
    // the first two bytes make a character, so the answer is 2.
    EXPECT_FALSE(c.FromGbk ? GbkToUtf8(c.Text, out, &bad) : Utf8ToGbk(c.Text, out, &bad));
    EXPECT_EQ(bad, c.Offset);
  }
}

// A code is the character's bytes read high byte first: "\xD6\xD0" gives 0xD6D0, and AppendGbkChar
// writes those bytes back.
TEST(GbkText, CharacterCodesAreTheirBytes) {
  struct TCase {
    std::string Bytes;
    uint32_t Code;
  } const cases[] = {{"a", 0x61}, {"\xFF", 0xFF}, {"\xD6\xD0", 0xD6D0}, {"\x81\x30\x81\x30", 0x81308130}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(Hex(c.Bytes));
    EXPECT_EQ(GbkCharCode(c.Bytes), c.Code);
    EXPECT_TRUE(IsGbkCharCode(c.Code));
    std::string bytes;
    AppendGbkChar(bytes, c.Code);
    EXPECT_EQ(bytes, c.Bytes);
  }
  // Refused because no length rule fits: a negative value, trails 0x20, 0x7F and 0x30 in two-byte
  // form, a last byte 0x20 where a digit must stand, and a value wider than 32 bits.
  for (int64_t code : {int64_t(-1), int64_t(0x8120), int64_t(0x817F), int64_t(0x8130), int64_t(0x81308120),
                       int64_t(0x100000000)})
    EXPECT_FALSE(IsGbkCharCode(code)) << std::hex << code;
}

// A random text of every kind of character (a lone lead byte is followed by a blank, which ends
// it), long enough to need many of the subject's marks.
std::string RandomText(std::mt19937& random, size_t characters) {
  // Valid characters of each length, single bad bytes, a lone lead ended by a blank, and a
  // four-byte form that is refused as text.
  static const char* const pieces[] = {"a", " ", "\xD6\xD0", "\xA3\xB1", "\x81\x30\x81\x30", "\x94\x39\xFC\x36",
                                       "\xFF", "\x80", "\x81 ", "\xFE\x39\xFE\x39"};
  std::string text;
  for (size_t i = 0; i < characters; ++i) {
    text += pieces[random() % std::size(pieces)];
    // About one character in seven is followed by 0 to 699 'q's.
    if (random() % 7 == 0) text.append(random() % 700, 'q');  // long ASCII runs between marks
  }
  return text;
}

TEST(RegexSubject, MapsEveryCharacterBoundaryBackToTheText) {
  // A fixed seed makes every failure repeat.
  std::mt19937 random(18);
  for (int round = 0; round < 20; ++round) {
    std::string text = RandomText(random, 1 + random() % 600);
    SCOPED_TRACE(Hex(text.substr(0, 60)));
    TSubject subject(text);
    // The UTF-8 offset of every character boundary, counted character by character.
    std::vector<std::pair<size_t, size_t>> boundaries{{0, 0}};
    size_t utf8 = 0;
    for (size_t i = 0; i < text.size();) {
      size_t length = GbkCharLength(text.data() + i, text.size() - i);
      int32_t code = GbkToUnicode(std::string_view(text).substr(i, length));
      std::string piece;
      // A negative code means the bytes form no character, and such bytes are expected as U+FFFD.
      AppendUtf8(piece, code < 0 ? 0xFFFD : static_cast<char32_t>(code));
      utf8 += piece.size();
      i += length;
      boundaries.emplace_back(utf8, i);
    }
    ASSERT_EQ(subject.Matched().size(), utf8);
    for (const auto& [u, g] : boundaries) ASSERT_EQ(subject.ToGbk(u), g) << "in order, at " << u;
    // Shuffled lookups must give the same answers, so ToGbk cannot depend on being asked in rising
    // order.
    std::shuffle(boundaries.begin(), boundaries.end(), random);
    for (const auto& [u, g] : boundaries) ASSERT_EQ(subject.ToGbk(u), g) << "out of order, at " << u;
  }
}

TEST(RegexSubject, PlainAsciiIsMatchedAsItStands) {
  std::string text = "plain ASCII text";
  TSubject subject(text);
  // The same data pointer shows that ASCII text is matched in place without conversion, and
  // offsets map one to one.
  EXPECT_EQ(subject.Matched().data(), text.data());
  EXPECT_EQ(subject.ToGbk(6), 6u);
}

}  // namespace
