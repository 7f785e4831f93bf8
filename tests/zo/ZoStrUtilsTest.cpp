#include <gtest/gtest.h>

#include "zo/ZoStrUtils.h"

namespace {

const TCharSet Letters = CharSetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

TEST(ConsistsOf, EveryCharacterInTheSet) {
  TCharSet All;
  All.set();
  TCharSet LettersAndDot = Letters | CharSetOf(".");
  struct {
    const char* P;
    const TCharSet& Chars;
    bool Expected;
  } Rows[] = {
      {nullptr, All, false},       {"", All, false},          {"a.b", LettersAndDot, true},
      {"a b", LettersAndDot, false}, {".", LettersAndDot, true}, {"1", Letters, false},
      {"ab1", Letters, false},     {"\xD6\xD0", All, true},   {"abc", All, true},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.P ? Row.P : "null");
    EXPECT_EQ(ConsistsOf(Row.P, Row.Chars), Row.Expected);
  }
}

TEST(ConsistsOf, StopsAtTheTerminatorEvenWhenTheSetHoldsZero) {
  TCharSet WithZero = Letters;
  WithZero.set(0);
  const char Text[] = "ab\0!!";
  EXPECT_TRUE(ConsistsOf(Text, WithZero));
  EXPECT_TRUE(WithZero.test(0));  // the caller's set is left alone
}

TEST(SplitAt, BeforeAndBehindTheFirstMatch) {
  struct {
    std::string S, Sub, Left, Right;
  } Rows[] = {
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
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.S + " at " + Row.Sub);
    std::string Right = "stale";
    EXPECT_EQ(SplitAt(Row.S, Row.Sub, Right), Row.Left);
    EXPECT_EQ(Right, Row.Right);
  }
}

TEST(SplitAt, RightMayBeTheSourceText) {
  std::string Text = "left=right";
  std::string Left = SplitAt(Text, "=", Text);
  EXPECT_EQ(Left, "left");
  EXPECT_EQ(Text, "right");
}

TEST(StrAfter, BehindTheFirstMatch) {
  struct {
    std::string S, Sub, Expected;
  } Rows[] = {
      {"name=value", "=", "value"}, {"a=", "=", ""},           {"abc", "=", ""},
      {"a=b=c", "=", "b=c"},        {"\x95\x5C\\x", "\\", "x"}, {"ab", "ab", ""},
      {"ab", "abc", ""},            {"", "", ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.S + " at " + Row.Sub);
    EXPECT_EQ(StrAfter(Row.S, Row.Sub), Row.Expected);
  }
}

TEST(AnsiPos, SkipsMatchesOnSecondBytes) {
  struct {
    std::string Sub, S;
    size_t Expected;
  } Rows[] = {
      {"b", "abc", 2},
      {"\x5C", "\x95\x5C", 0},
      {"\x5C", "\x95\x5C\x5C", 3},
      {"\xD0", "\xD6\xD0\xD0\xA1", 3},  // D0 as a trail byte, then as a lead byte
      {"\xD6\xD0", "x\xD6\xD0", 2},
      {"\xFE", "a\xFE", 2},  // a lead byte with nothing behind it is still a byte of its own
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.S);
    EXPECT_EQ(AnsiPos(Row.Sub, Row.S), Row.Expected);
  }
}

TEST(LowerChar, OnlyAsciiCapitals) {
  for (int C = 0; C < 256; ++C) {
    char Ch = static_cast<char>(C);
    char Expected = C >= 'A' && C <= 'Z' ? static_cast<char>(C + 32) : Ch;
    EXPECT_EQ(LowerChar(Ch), Expected) << C;
  }
  static_assert(LowerChar('Q') == 'q' && LowerChar('_') == '_' && LowerChar('7') == '7');
}

}  // namespace
