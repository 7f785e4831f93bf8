/*
 * Tests the byte-string helpers. ConsistsOf checks each byte of a zero-terminated string against a
 * 256-bit TCharSet. SplitAt, StrAfter and AnsiPos search for a substring but pass over a match
 * that starts on the second byte of a GBK double-byte character. Each search ends at the first
 * zero byte, and a miss, an empty pattern or empty text gives empty results. LowerChar folds only
 * ASCII capitals and can run at compile time.
 */
#include <gtest/gtest.h>

#include "zo/ZoStrUtils.h"

namespace {

// Holds only the 52 ASCII letters, so digits, spaces and dots fall outside it.
const TCharSet Letters = CharSetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

TEST(ConsistsOf, EveryCharacterInTheSet) {
  TCharSet all;
  all.set();
  TCharSet lettersAndDot = Letters | CharSetOf(".");
  // Null and empty text both give false, so at least one character is needed; high bytes are
  // tested like any other byte.
  struct {
    const char* P;
    const TCharSet& Chars;
    bool Expected;
  } rows[] = {
      {nullptr, all, false},       {"", all, false},          {"a.b", lettersAndDot, true},
      {"a b", lettersAndDot, false}, {".", lettersAndDot, true}, {"1", Letters, false},
      {"ab1", Letters, false},     {"\xD6\xD0", all, true},   {"abc", all, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.P ? row.P : "null");
    EXPECT_EQ(ConsistsOf(row.P, row.Chars), row.Expected);
  }
}

TEST(ConsistsOf, StopsAtTheTerminatorEvenWhenTheSetHoldsZero) {
  TCharSet withZero = Letters;
  withZero.set(0);
  // The '!' bytes are not in the set, so the true result shows the check stops at the embedded
  // zero rather than treating it as a member.
  const char text[] = "ab\0!!";
  EXPECT_TRUE(ConsistsOf(text, withZero));
  EXPECT_TRUE(withZero.test(0));  // the caller's set is left alone
}

TEST(SplitAt, BeforeAndBehindTheFirstMatch) {
  struct {
    std::string S, Sub, Left, Right;
  } rows[] = {
      {"name=value", "=", "name", "value"},
      {"a=b=c", "=", "a", "b=c"},
      {"=x", "=", "", "x"},
      {"a=", "=", "a", ""},
      {"abc", "=", "", ""},
      {"", "=", "", ""},
      {"abc", "", "", ""},
      {"key::value", "::", "key", "value"},
      // 0x5C is "\" and also the second byte of the GBK character 95 5C: that is no match.
      {"\x95\x5C\\rest", "\\", "\x95\x5C", "rest"},
      {"\x95\x5C", "\\", "", ""},
      {"\xD6\xD0=\xCE\xC4", "=", "\xD6\xD0", "\xCE\xC4"},
      {std::string("a\0=b", 4), "=", "", ""},  // the search ends at the first zero byte
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.S + " at " + row.Sub);
    // Right starts as stale to show that SplitAt overwrites it on every row and empties it when
    // nothing matches.
    std::string right = "stale";
    EXPECT_EQ(SplitAt(row.S, row.Sub, right), row.Left);
    EXPECT_EQ(right, row.Right);
  }
}

TEST(SplitAt, RightMayBeTheSourceText) {
  std::string text = "left=right";
  // Left still comes out whole although the source and right are the same string.
  std::string left = SplitAt(text, "=", text);
  EXPECT_EQ(left, "left");
  EXPECT_EQ(text, "right");
}

TEST(StrAfter, BehindTheFirstMatch) {
  struct {
    std::string S, Sub, Expected;
  } rows[] = {
      {"name=value", "=", "value"}, {"a=", "=", ""},           {"abc", "=", ""},
      {"a=b=c", "=", "b=c"},        {"\x95\x5C\\x", "\\", "x"}, {"ab", "ab", ""},
      {"ab", "abc", ""},            {"", "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.S + " at " + row.Sub);
    EXPECT_EQ(StrAfter(row.S, row.Sub), row.Expected);
  }
}

// Positions are 1-based and 0 means no match; in 95 5C 5C the first 5C is a trail byte, so the
// match is at 3.
TEST(AnsiPos, SkipsMatchesOnSecondBytes) {
  struct {
    std::string Sub, S;
    size_t Expected;
  } rows[] = {
      {"b", "abc", 2},
      {"\x5C", "\x95\x5C", 0},
      {"\x5C", "\x95\x5C\x5C", 3},
      {"\xD0", "\xD6\xD0\xD0\xA1", 3},  // D0 as a trail byte, then as a lead byte
      {"\xD6\xD0", "x\xD6\xD0", 2},
      {"\xFE", "a\xFE", 2},  // a lead byte with nothing behind it is still a byte of its own
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.S);
    EXPECT_EQ(AnsiPos(row.Sub, row.S), row.Expected);
  }
}

TEST(LowerChar, OnlyAsciiCapitals) {
  for (int c = 0; c < 256; ++c) {
    char ch = static_cast<char>(c);
    // Adding 32 maps 'A' to 'Z' onto 'a' to 'z'; every other byte, high bytes included, comes back
    // unchanged.
    char expected = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : ch;
    EXPECT_EQ(LowerChar(ch), expected) << c;
  }
  static_assert(LowerChar('Q') == 'q' && LowerChar('_') == '_' && LowerChar('7') == '7');
}

}  // namespace
