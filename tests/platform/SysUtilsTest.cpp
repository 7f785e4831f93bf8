/*
 * Tests the string, number and file-name helpers: Format's directives and its error message, byte
 * trimming, ASCII-only case handling, integer parsing, float and currency text, and path
 * splitting. Most tests are tables whose rows run under SCOPED_TRACE, so a failure names its
 * input. The tests that print numbers fix the decimal separator through a TSettingsScope, which
 * puts the user's settings back when the test ends.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "platform/SysUtils.h"

namespace {

// Fixes the user's number settings for one test and puts the previous ones back.
class TSettingsScope {
public:
  // The current settings are copied before anything changes, so the destructor restores them
  // exactly; only the decimal separator differs while the scope lives.
  explicit TSettingsScope(char decimalSeparator) : FSaved(FormatSettings()) {
    TFormatSettings s = FSaved;
    s.DecimalSeparator = decimalSeparator;
    SetFormatSettings(s);
  }
  ~TSettingsScope() { SetFormatSettings(FSaved); }

private:
  TFormatSettings FSaved;
};

TEST(Format, Directives) {
  struct {
    const char* Fmt;
    std::string Expected;
    // Each Actual is computed while the table is built, before the loop runs.
    std::string Actual;
  } rows[] = {
      {"%s", "abc", Format("%s", {"abc"})},
      {"%d", "-42", Format("%d", {-42})},
      {"%5d", "   42", Format("%5d", {42})},
      {"%-4d|", "42  |", Format("%-4d|", {42})},
      {"%.6d", "000042", Format("%.6d", {42})},
      {"%.6d negative", "-000042", Format("%.6d", {-42})},
      {"%x", "FF", Format("%x", {255})},
      {"%.8x", "0000ABCD", Format("%.8x", {0xABCD})},
      {"%u", "4294967295", Format("%u", {-1})},
      {"%%", "100%", Format("%d%%", {100})},
      {"%*d", "   7", Format("%*d", {4, 7})},
      {"%-*d|", "7   |", Format("%-*d|", {4, 7})},
      {"%.*d", "007", Format("%.*d", {3, 7})},
      {"%1:s %0:s", "b a", Format("%1:s %0:s", {"a", "b"})},
      {"%.2s", "ab", Format("%.2s", {"abc"})},
      {"%8s|%-8s|", "     abc|abc     |", Format("%8s|%-8s|", {"abc", "abc"})},
      {"%.2f", "3.14", Format("%.2f", {3.14159})},
      {"%g", "0.5", Format("%g", {0.5})},
      {"Create named mutex", "Create named mutex \"m\" failed", Format("Create named mutex \"%s\" failed", {"m"})},
      {"GBK text", "\xD6\xD0\xCE\xC4!", Format("%s!", {"\xD6\xD0\xCE\xC4"})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Fmt);
    EXPECT_EQ(row.Actual, row.Expected);
  }
}

// The rows cover a wrong argument type, too few arguments, an unknown directive, a trailing
// percent sign and an index past the arguments (index 5 with one argument); each must raise
// EConvertError whose message quotes the format string.
TEST(Format, BadDirectiveRaisesConvertError) {
  struct {
    const char* Fmt;
    std::function<std::string()> Call;
  } rows[] = {
      {"%d", [] { return Format("%d", {"text"}); }},
      {"%s", [] { return Format("%s", {1}); }},
      {"%d %d", [] { return Format("%d %d", {1}); }},
      {"%q", [] { return Format("%q", {1}); }},
      {"abc%", [] { return Format("abc%", {1}); }},
      {"%5:d", [] { return Format("%5:d", {1}); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Fmt);
    try {
      row.Call();
      // This is reached only when Call returns normally; an exception of any other type leaves the
      // test and fails it.
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("Format '") + row.Fmt + "' invalid or incompatible with argument");
    }
  }
}

// Every byte from 0 to the blank counts as blank, so tab, NUL and 0x1F go: the row "\0\x01x\x1F "
// trims to "x". Bytes above 0x7F are kept.
TEST(Trim, CutsBytesUpToBlank) {
  struct {
    std::string Input, Both, Left, Right;
  } rows[] = {
      {"  a b \t", "a b", "a b \t", "  a b"},
      {std::string("\0\x01x\x1F ", 5), "x", "x\x1F ", std::string("\0\x01x", 3)},
      {"   ", "", "", ""},
      {"", "", "", ""},
      {"\xA1\xA1", "\xA1\xA1", "\xA1\xA1", "\xA1\xA1"},  // a GBK full-width blank is a character
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Input);
    EXPECT_EQ(Trim(row.Input), row.Both);
    EXPECT_EQ(TrimLeft(row.Input), row.Left);
    EXPECT_EQ(TrimRight(row.Input), row.Right);
  }
}

// "abcd" sorts after "ABC" because the first three letters match without regard to case and it is
// longer.
TEST(CaseHelpers, TouchAsciiLettersOnly) {
  EXPECT_EQ(UpperCase("ab\xC4\xE3z"), "AB\xC4\xE3Z");
  EXPECT_EQ(LowerCase("AB\xC4\xE3Z"), "ab\xC4\xE3z");
  EXPECT_EQ(CompareText("abc", "ABC"), 0);
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("abcd", "ABC"), 0);
  EXPECT_TRUE(SameText("Ovrel", "OVREL"));
}

TEST(TryStrToInt, AcceptsDecimalAndHexForms) {
  struct {
    const char* Input;
    bool Ok;
    int64_t Value;
  } rows[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-42", true, -42},
      {"+7", true, 7},
      {"007", true, 7},
      {"  12", true, 12},
      {"$ff", true, 255},
      {"x1F", true, 31},
      {"0x10", true, 16},
      {"0X10", true, 16},
      {"-$10", true, -16},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"0x", false, 0},
      {"12 ", false, 0},
      {"1a", false, 0},
      {"$fg", false, 0},
      {"Nov", false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Input);
    // The value is checked only for rows that parse.
    int64_t value = -99;
    EXPECT_EQ(TryStrToInt(row.Input, value), row.Ok);
    if (row.Ok) {
      EXPECT_EQ(value, row.Value);
    }
  }
}

TEST(StrToInt, RaisesWithTheText) {
  try {
    StrToInt("12x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'12x' is not a valid integer value");
  }
}

// The output has at most 15 significant digits, so 0.1 + 0.2 prints as "0.3" and 1/3 prints as
// fifteen threes; large and small magnitudes switch to the "1E+20" exponent form.
TEST(FloatToStr, GeneralFormat) {
  TSettingsScope scope('.');
  struct {
    double Input;
    const char* Expected;
  } rows[] = {
      {0.0, "0"},           {1.5, "1.5"},     {-2.25, "-2.25"},     {0.1 + 0.2, "0.3"},
      {100.0, "100"},       {1e20, "1E+20"},  {1.5e-7, "1.5E-7"},   {123456789012345.0, "123456789012345"},
      {1.0 / 3, "0.333333333333333"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Expected);
    EXPECT_EQ(FloatToStr(row.Input), row.Expected);
  }
}

TEST(FloatToStr, UsesTheUsersDecimalSeparator) {
  TSettingsScope scope(',');
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  // CurrToStr counts in ten-thousandths, so 25000 is 2.5 and is printed with the same separator as
  // FloatToStr.
  EXPECT_EQ(CurrToStr(25000), "2,5");
}

TEST(CurrToStr, AtMostFourDecimalsWithoutTrailingZeros) {
  TSettingsScope scope('.');
  struct {
    int64_t TenThousandths;
    const char* Expected;
  } rows[] = {
      {0, "0"}, {10000, "1"}, {12345, "1.2345"}, {12300, "1.23"}, {-5, "-0.0005"}, {INT64_MIN, "-922337203685477.5808"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Expected);
    EXPECT_EQ(CurrToStr(row.TenThousandths), row.Expected);
  }
}

TEST(FileNames, SplitAndChange) {
  EXPECT_EQ(ExtractFilePath("/a/b/c.ov"), "/a/b/");
  EXPECT_EQ(ExtractFileName("/a/b/c.ov"), "c.ov");
  // Only the last name is searched for a dot, so the dot in the folder "b.d" gives no extension,
  // and "c.tar.ovp" gives just ".ovp".
  EXPECT_EQ(ExtractFileExt("/a/b.d/c"), "");
  EXPECT_EQ(ExtractFileExt("/a/b/c.tar.ovp"), ".ovp");
  EXPECT_EQ(ChangeFileExt("/a/c.ov", ".htm"), "/a/c.htm");
  EXPECT_EQ(ExpandFileName("/a/./b/../c"), "/a/c");
}

}  // namespace
