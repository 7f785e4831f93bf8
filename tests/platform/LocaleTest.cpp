#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Locale.h"

namespace {

// Under the tests' locale (C.UTF-8) characters collate by their code points. "一" (U+4E00) is
// D2 BB in GBK and "啊" (U+554A) is B0 A1: by bytes 啊 comes first, by characters 一.
const std::string Yi = "\xD2\xBB";
const std::string A = "\xB0\xA1";

int Sign(int V) { return V < 0 ? -1 : V > 0 ? 1 : 0; }

TEST(AnsiCompareStr, ComparesGbkByCharacter) {
  struct {
    std::string S1, S2;
    int Expected;
  } Rows[] = {
      {Yi, A, -1},
      {A, Yi, 1},
      {Yi, Yi, 0},
      {"x" + Yi, "x" + A, -1},
      {"B", "a", -1},  // with regard to case: code point order
      {"", "a", -1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},  // zero bytes inside still count
      {std::string("a\0", 2), "a", 1},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.S1 + " / " + Row.S2);
    EXPECT_EQ(Sign(AnsiCompareStr(Row.S1, Row.S2)), Row.Expected);
  }
}

TEST(AnsiCompareText, IgnoresLetterCase) {
  EXPECT_EQ(AnsiCompareText("ABC", "abc"), 0);
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
  EXPECT_LT(AnsiCompareText(Yi, A), 0);
  EXPECT_NE(AnsiCompareStr("ABC", "abc"), 0);
}

// Texts that are not valid GBK still take part in one consistent order, so a sorted list that
// holds them stays sorted and searchable.
TEST(AnsiCompareStr, InvalidGbkKeepsTheOrderConsistent) {
  std::vector<std::string> Texts = {Yi, A, "\xC0", "\x80z", "a", A + "\xFF", "\xC0\xC0"};
  for (const std::string& X : Texts)
    for (const std::string& Y : Texts)
      for (const std::string& Z : Texts) {
        if (AnsiCompareStr(X, Y) < 0 && AnsiCompareStr(Y, Z) < 0) {
          SCOPED_TRACE(X + " < " + Y + " < " + Z);
          EXPECT_LT(AnsiCompareStr(X, Z), 0);
        }
      }
  for (const std::string& X : Texts)
    for (const std::string& Y : Texts) EXPECT_EQ(Sign(AnsiCompareStr(X, Y)), -Sign(AnsiCompareStr(Y, X)));
  EXPECT_NE(AnsiCompareStr("\xC0", "\xC1"), 0);
}

}  // namespace
