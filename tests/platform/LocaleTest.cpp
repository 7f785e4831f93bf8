#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/Locale.h"

namespace {

// Under the tests' locale (C.UTF-8) characters collate by their code points. "一" (U+4E00) is
// D2 BB in GBK and "啊" (U+554A) is B0 A1: by bytes 啊 comes first, by characters 一.
const std::string Yi = "\xD2\xBB";
const std::string A = "\xB0\xA1";

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(AnsiCompareStr, ComparesGbkByCharacter) {
  struct {
    std::string S1, S2;
    int Expected;
  } rows[] = {
      {Yi, A, -1},
      {A, Yi, 1},
      {Yi, Yi, 0},
      {"x" + Yi, "x" + A, -1},
      {"B", "a", -1},  // with regard to case: code point order
      {"", "a", -1},
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},  // zero bytes inside still count
      {std::string("a\0", 2), "a", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.S1 + " / " + row.S2);
    EXPECT_EQ(Sign(AnsiCompareStr(row.S1, row.S2)), row.Expected);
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
  std::vector<std::string> texts = {Yi, A, "\xC0", "\x80z", "a", A + "\xFF", "\xC0\xC0"};
  for (const std::string& x : texts)
    for (const std::string& y : texts)
      for (const std::string& z : texts) {
        if (AnsiCompareStr(x, y) < 0 && AnsiCompareStr(y, z) < 0) {
          SCOPED_TRACE(x + " < " + y + " < " + z);
          EXPECT_LT(AnsiCompareStr(x, z), 0);
        }
      }
  for (const std::string& x : texts)
    for (const std::string& y : texts) EXPECT_EQ(Sign(AnsiCompareStr(x, y)), -Sign(AnsiCompareStr(y, x)));
  EXPECT_NE(AnsiCompareStr("\xC0", "\xC1"), 0);
}

}  // namespace
