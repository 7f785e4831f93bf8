// Kernel values as text and date-times, and the HTTP date form, including a comparison with an
// independent formatter over a checked-in fixture.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "ovru.h"

namespace {

// Zero-fills every byte, padding included, so a value holds nothing but the fields set after.
KernelValue Value(uint16_t tag) {
  KernelValue v;
  std::memset(&v, 0, sizeof v);
  v.Tag = tag;
  return v;
}
KernelValue Int32(uint16_t tag, int32_t n) { auto v = Value(tag); v.Int32 = n; return v; }
KernelValue Int64(int64_t n) { auto v = Value(ktInt64); v.Int64 = n; return v; }
KernelValue Float(double d) { auto v = Value(ktFloat); v.Float = d; return v; }
KernelValue Currency(int64_t c) { auto v = Value(ktCurrency); v.Currency = c; return v; }
KernelValue Char(char c) { auto v = Value(ktChar); v.Char = c; return v; }
KernelValue Text(const char* Address, int32_t length) {
  auto v = Value(ktText);
  v.Text.Address = Address;
  v.Text.Length = length;
  return v;
}
KernelValue Date(uint16_t y, uint16_t mo, uint16_t d, uint16_t h = 0, uint16_t mi = 0, uint16_t S = 0,
                 uint16_t ms = 0) {
  auto v = Value(ktDateTime);
  v.Date = KernelDate{y, mo, d, h, mi, S, ms};
  return v;
}
// Fills the payload with 0x41 bytes, so rows for tags with nothing to read show that the payload
// is ignored, not zero by chance.
KernelValue Filled(uint16_t tag) {
  auto v = Value(tag);
  std::memset(v.Bytes, 0x41, sizeof v.Bytes);
  return v;
}

// Tests that change the user's settings put the old ones back.
class KernelValueSettings : public ::testing::Test {
protected:
  void SetUp() override { Saved = FormatSettings(); }
  void TearDown() override { SetFormatSettings(Saved); }
  // Replaces both separators at once; numbers read the decimal one, date-times the time one.
  void Use(char decimalSeparator, const std::string& timeSeparator) {
    SetFormatSettings(TFormatSettings{decimalSeparator, timeSeparator});
  }
  TFormatSettings Saved;
};

// Six bytes with a zero byte inside; rows pass an explicit length, so the text must come back
// whole rather than cut at the zero byte.
const char Bytes[] = "a\0b\xB0\xA1z";

}  // namespace

TEST_F(KernelValueSettings, EveryTagAsText) {
  Use('.', ":");
  const struct {
    const char* Name;
    KernelValue Value;
    std::string Expected;
  } rows[] = {
      {"0 none", Filled(ktNone), ""},
      {"1 negative", Int32(ktInt32, -42), "-42"},
      {"1 lowest", Int32(ktInt32, INT32_MIN), "-2147483648"},
      {"6 second integer tag", Int32(ktInteger, 7), "7"},
      {"2 int64", Int64(-9000000000LL), "-9000000000"},
      {"2 highest", Int64(INT64_MAX), "9223372036854775807"},
      {"3 bytes as they are", Text(Bytes, 6), std::string(Bytes, 6)},
      {"3 length 0", Text(Bytes, 0), ""},
      {"3 negative length", Text(Bytes, -1), ""},
      {"3 null address with a length", Text(nullptr, 5), ""},
      {"4 fraction", Float(1.5), "1.5"},
      {"4 fifteen digits", Float(0.1 + 0.2), "0.3"},
      {"4 whole", Float(-100.0), "-100"},
      {"5 four decimals", Currency(12345), "1.2345"},
      {"5 no trailing zeros", Currency(-15000), "-1.5"},
      {"5 whole", Currency(20000), "2"},
      {"7 one character", Char('x'), "x"},
      {"7 a zero byte is still a character", Char('\0'), std::string(1, '\0')},
      {"8 nothing to read", Filled(ktOther), ""},
      {"9 date-time", Date(2007, 1, 5, 13, 45, 9), "Fri, 05 Jan 2007 13:45:09 GMT"},
      {"9 milliseconds not shown", Date(2007, 1, 5, 13, 45, 9, 999), "Fri, 05 Jan 2007 13:45:09 GMT"},
      {"9 day 31 in February", Date(2007, 2, 31), ""},
      {"9 hour 24", Date(2007, 1, 5, 24), ""},
      {"9 day 0 is 0", Date(1899, 12, 30), ""},
      {"9 noon of day 0", Date(1899, 12, 30, 12), "Sat, 30 Dec 1899 12:00:00 GMT"},
      {"9 before day 0", Date(1899, 12, 29, 12), ""},
      {"10 unknown", Filled(10), ""},
      {"0xFFFF unknown", Filled(0xFFFF), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(KernelValueToText(row.Value), row.Expected);
  }
}

// The time separator goes between the fields as it stands: empty joins them, and "%s" comes out
// literally, so it is never used as a format string.
TEST_F(KernelValueSettings, NumbersAndTimesFollowTheUsersSeparators) {
  const struct {
    char Decimal;
    std::string Time;
    std::string Float, Currency, Date;
  } rows[] = {
      {',', ":", "1,5", "1,2345", "Fri, 05 Jan 2007 13:45:09 GMT"},
      {'.', ".", "1.5", "1.2345", "Fri, 05 Jan 2007 13.45.09 GMT"},
      {'.', "", "1.5", "1.2345", "Fri, 05 Jan 2007 134509 GMT"},
      {'.', "%s", "1.5", "1.2345", "Fri, 05 Jan 2007 13%s45%s09 GMT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Date);
    Use(row.Decimal, row.Time);
    EXPECT_EQ(KernelValueToText(Float(1.5)), row.Float);
    EXPECT_EQ(KernelValueToText(Currency(12345)), row.Currency);
    EXPECT_EQ(KernelValueToText(Date(2007, 1, 5, 13, 45, 9)), row.Date);
  }
}

TEST(KernelValue, EveryTagAsDate) {
  static const char http[] = "Fri, 05 Jan 2007 13:45:09 GMT";
  // jan5 is the serial day of 5 Jan 2007 counted from day 0 on 30 Dec 1899; at134509 is 49509 of
  // 86400 seconds, about 0.573 of a day.
  const double jan5 = 39087.0, at134509 = (13 * 3600 + 45 * 60 + 9) / 86400.0;
  // The date's bytes alone, with no zero byte after them: a read past them is caught.
  const std::vector<char> bare(http, http + sizeof(http) - 1);
  // With length 0 the text is read to its zero byte; with a length, only that many bytes, so 16
  // bytes stop after "Fri, 05 Jan 2007" and lack the time. Before day 0 the time is subtracted: 29
  // Dec 1899 06:00 is day -1 minus 0.25, giving -1.25. Tags 1, 2, 3, 4 and 9 convert; tag 6 does
  // not.
  const struct {
    const char* Name;
    KernelValue Value;
    double Expected;
  } rows[] = {
      {"1 days", Int32(ktInt32, 39087), jan5},
      {"1 negative days", Int32(ktInt32, -3), -3.0},
      {"2 days", Int64(39087), jan5},
      {"3 HTTP date, length word unused", Text(http, 0), jan5 + at134509},
      {"3 HTTP date bounded by its length", Text(bare.data(), static_cast<int32_t>(bare.size())), jan5 + at134509},
      {"3 length cuts the date short", Text(http, 16), InvalidDate},
      {"3 negative length", Text(http, -1), InvalidDate},
      {"3 not a date", Text("tomorrow", 8), InvalidDate},
      {"3 null address", Text(nullptr, 5), InvalidDate},
      {"4 unchanged", Float(-1.25), -1.25},
      {"9 fields", Date(2007, 1, 5, 13, 45, 9), jan5 + at134509},
      {"9 before day 0 subtracts the time", Date(1899, 12, 29, 6), -1.25},
      {"9 leap day", Date(2000, 2, 29), 36585.0},
      {"9 not a leap day", Date(1900, 2, 29), InvalidDate},
      {"9 year 0", Date(0, 1, 1), InvalidDate},
      {"9 year 10000", Date(10000, 1, 1), InvalidDate},
      {"9 month 0", Date(2007, 0, 1), InvalidDate},
      {"9 month 13", Date(2007, 13, 1), InvalidDate},
      {"9 day 0", Date(2007, 1, 0), InvalidDate},
      {"9 April 31", Date(2007, 4, 31), InvalidDate},
      {"9 minute 60", Date(2007, 1, 5, 0, 60), InvalidDate},
      {"9 second 60", Date(2007, 1, 5, 0, 0, 60), InvalidDate},
      {"9 millisecond 1000", Date(2007, 1, 5, 0, 0, 0, 1000), InvalidDate},
      {"0", Filled(ktNone), InvalidDate},
      {"5", Currency(10000), InvalidDate},
      {"6", Int32(ktInteger, 5), InvalidDate},
      {"7", Char('5'), InvalidDate},
      {"8", Filled(ktOther), InvalidDate},
      {"11", Filled(11), InvalidDate},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_DOUBLE_EQ(KernelValueToDate(row.Value), row.Expected);
  }
}

TEST(HttpDate, MidnightBeforeDayZeroIsTheInvalidDate) {
  // Midnight of the day before day 0 encodes to the same number as InvalidDate, so it cannot be
  // told apart and formats as empty.
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 0, 0, 0, 0), InvalidDate);
  EXPECT_EQ(FormatHttpDate(InvalidDate), "");
}

// Only values above 0 and below 2958466 are written; 0 itself, negatives, NaN and infinity give
// empty text. The last row is 0.99999999999 of a day, about 86399999.999 ms, which rounds to
// 86400000 ms and so to midnight of the next day.
TEST(HttpDate, FormatWritesOnlyDatesAfterDayZero) {
  const struct {
    double Value;
    std::string Expected;
  } rows[] = {
      {0.0, ""},
      {-0.5, ""},
      {-700000.0, ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {2958466.0, ""},  // 10000-01-01
      {1e300, ""},
      {0.5, "Sat, 30 Dec 1899 12:00:00 GMT"},
      {1.0, "Sun, 31 Dec 1899 00:00:00 GMT"},
      {2958465.0 + 86399.0 / 86400.0, "Fri, 31 Dec 9999 23:59:59 GMT"},
      {39087.0 + 0.99999999999, "Sat, 06 Jan 2007 00:00:00 GMT"},  // rounds to the millisecond
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Value);
    EXPECT_EQ(FormatHttpDate(row.Value), row.Expected);
  }
}

// The seven tokens are day name, day, month, year, hour, minute and second, and another token must
// follow the seconds, though one letter is enough. Day names must be three letters or a full name
// but are not checked against the date, case is ignored, a two-digit year stays as written, and
// tokens starting with x or 0x read as hexadecimal.
TEST(HttpDate, ParseReadsSevenTokensAndNeedsSomethingAfterTheSeconds) {
  const double nov6 = EncodeDateTime(1994, 11, 6, 8, 49, 37, 0);
  const struct {
    const char* Text;
    double Expected;
  } rows[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", nov6},
      {"sun, 06 NOV 1994 08:49:37 gmt", nov6},
      {"Mon, 06 Nov 1994 08:49:37 GMT", nov6},  // the day name is not checked against the date
      {"Sun, 6 November 1994 8:49:37 X", nov6},
      {" \t\r\nSun, 06 Nov 1994 08:49:37 GMT \r\n", nov6},
      {"Sun 06-Nov-1994 08.49.37 +0000", nov6},
      {"Sun, x6 Nov 0x7CA 08:49:37 GMT", nov6},  // hexadecimal after x or 0x
      {"Sun, 06 Nov 94 08:49:37 GMT", EncodeDateTime(94, 11, 6, 8, 49, 37, 0)},
      {"Sun, 06 Nov 1994 08:49:37 G", nov6},
      {"Sun, 06 Nov 1994 08:49:37", InvalidDate},
      {"Sun, 06 Nov 1994 08:49:37 ", InvalidDate},
      {"Sun, 06 Nov 1994 08:49:37:", InvalidDate},
      {"Sun, 06 Nov 1994 08:49", InvalidDate},
      {"", InvalidDate},
      {"Su, 06 Nov 1994 08:49:37 GMT", InvalidDate},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", InvalidDate},
      {", 06 Nov 1994 08:49:37 GMT", InvalidDate},
      {"Sun, 00 Nov 1994 08:49:37 GMT", InvalidDate},
      {"Sun, 32 Nov 1994 08:49:37 GMT", InvalidDate},
      {"Sun, 31 Nov 1994 08:49:37 GMT", InvalidDate},
      {"Sun, 06 Nox 1994 08:49:37 GMT", InvalidDate},
      {"Sun, 06 Nov 0 08:49:37 GMT", InvalidDate},
      {"Sun, 06 Nov 10000 08:49:37 GMT", InvalidDate},
      {"Sun, 06 Nov 1994 24:00:00 GMT", InvalidDate},
      {"Sun, 06 Nov 1994 08:60:00 GMT", InvalidDate},
      {"Sun, 06 Nov 1994 08:49:60 GMT", InvalidDate},
      {"Sun, 06 Nov 1994 08:49:1e1 GMT", InvalidDate},
      {"Sun, 06 Nov 1994 -8:49:37 GMT", nov6},  // '-' is a separator, not a sign
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_DOUBLE_EQ(ParseHttpDate(row.Text), row.Expected);
  }
}

TEST(HttpDate, NameTables) {
  const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Both tables start at index 1, so DayNames[1] is Sunday and MonthNames[1] is January.
  for (int i = 1; i <= 7; ++i) EXPECT_STREQ(DayNames[i], days[i - 1]);
  for (int i = 1; i <= 12; ++i) EXPECT_STREQ(MonthNames[i], months[i - 1]);
}

// Python's email.utils.format_datetime wrote the texts; the numbers come from its date arithmetic.
TEST(HttpDate, AgreesWithAnIndependentFormatter) {
  TFormatSettings saved = FormatSettings();
  SetFormatSettings(TFormatSettings{'.', ":"});
  std::ifstream fixture(std::string(OVR_SOURCE_DIR) + "/tests/kernel/fixtures/http_dates.txt");
  ASSERT_TRUE(fixture) << "fixture missing";
  std::string line;
  int count = 0;
  while (std::getline(fixture, line)) {
    // Each fixture line is a number, a tab and the expected text; blank lines and lines starting
    // with # are skipped.
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const double number = std::strtod(line.substr(0, tab).c_str(), nullptr);
    const std::string text = line.substr(tab + 1);
    SCOPED_TRACE(line);
    // Numbers at or below 0 must format as empty, yet their text still has to parse back to the
    // number.
    EXPECT_EQ(FormatHttpDate(number), number > 0 ? text : "");
    EXPECT_DOUBLE_EQ(ParseHttpDate(text), number);
    ++count;
  }
  // A floor on the rows read keeps a truncated or emptied fixture from passing.
  EXPECT_GE(count, 500);
  SetFormatSettings(saved);
}
