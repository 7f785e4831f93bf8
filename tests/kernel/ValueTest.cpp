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

KernelValue Value(uint16_t Tag) {
  KernelValue V;
  std::memset(&V, 0, sizeof V);
  V.Tag = Tag;
  return V;
}
KernelValue Int32(uint16_t Tag, int32_t N) { auto V = Value(Tag); V.Int32 = N; return V; }
KernelValue Int64(int64_t N) { auto V = Value(ktInt64); V.Int64 = N; return V; }
KernelValue Float(double D) { auto V = Value(ktFloat); V.Float = D; return V; }
KernelValue Currency(int64_t C) { auto V = Value(ktCurrency); V.Currency = C; return V; }
KernelValue Char(char C) { auto V = Value(ktChar); V.Char = C; return V; }
KernelValue Text(const char* Address, int32_t Length) {
  auto V = Value(ktText);
  V.Text.Address = Address;
  V.Text.Length = Length;
  return V;
}
KernelValue Date(uint16_t Y, uint16_t Mo, uint16_t D, uint16_t H = 0, uint16_t Mi = 0, uint16_t S = 0,
                 uint16_t Ms = 0) {
  auto V = Value(ktDateTime);
  V.Date = KernelDate{Y, Mo, D, H, Mi, S, Ms};
  return V;
}
KernelValue Filled(uint16_t Tag) {
  auto V = Value(Tag);
  std::memset(V.Bytes, 0x41, sizeof V.Bytes);
  return V;
}

// Tests that change the user's settings put the old ones back.
class KernelValueSettings : public ::testing::Test {
protected:
  void SetUp() override { Saved = FormatSettings(); }
  void TearDown() override { SetFormatSettings(Saved); }
  void Use(char DecimalSeparator, const std::string& TimeSeparator) {
    SetFormatSettings(TFormatSettings{DecimalSeparator, TimeSeparator});
  }
  TFormatSettings Saved;
};

const char Bytes[] = "a\0b\xB0\xA1z";

}  // namespace

TEST_F(KernelValueSettings, EveryTagAsText) {
  Use('.', ":");
  const struct {
    const char* Name;
    KernelValue Value;
    std::string Expected;
  } Rows[] = {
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
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(KernelValueToText(Row.Value), Row.Expected);
  }
}

TEST_F(KernelValueSettings, NumbersAndTimesFollowTheUsersSeparators) {
  const struct {
    char Decimal;
    std::string Time;
    std::string Float, Currency, Date;
  } Rows[] = {
      {',', ":", "1,5", "1,2345", "Fri, 05 Jan 2007 13:45:09 GMT"},
      {'.', ".", "1.5", "1.2345", "Fri, 05 Jan 2007 13.45.09 GMT"},
      {'.', "", "1.5", "1.2345", "Fri, 05 Jan 2007 134509 GMT"},
      {'.', "%s", "1.5", "1.2345", "Fri, 05 Jan 2007 13%s45%s09 GMT"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Date);
    Use(Row.Decimal, Row.Time);
    EXPECT_EQ(KernelValueToText(Float(1.5)), Row.Float);
    EXPECT_EQ(KernelValueToText(Currency(12345)), Row.Currency);
    EXPECT_EQ(KernelValueToText(Date(2007, 1, 5, 13, 45, 9)), Row.Date);
  }
}

TEST(KernelValue, EveryTagAsDate) {
  static const char Http[] = "Fri, 05 Jan 2007 13:45:09 GMT";
  const double Jan5 = 39087.0, At134509 = (13 * 3600 + 45 * 60 + 9) / 86400.0;
  // The date's bytes alone, with no zero byte after them: a read past them is caught.
  const std::vector<char> Bare(Http, Http + sizeof(Http) - 1);
  const struct {
    const char* Name;
    KernelValue Value;
    double Expected;
  } Rows[] = {
      {"1 days", Int32(ktInt32, 39087), Jan5},
      {"1 negative days", Int32(ktInt32, -3), -3.0},
      {"2 days", Int64(39087), Jan5},
      {"3 HTTP date, length word unused", Text(Http, 0), Jan5 + At134509},
      {"3 HTTP date bounded by its length", Text(Bare.data(), static_cast<int32_t>(Bare.size())), Jan5 + At134509},
      {"3 length cuts the date short", Text(Http, 16), InvalidDate},
      {"3 negative length", Text(Http, -1), InvalidDate},
      {"3 not a date", Text("tomorrow", 8), InvalidDate},
      {"3 null address", Text(nullptr, 5), InvalidDate},
      {"4 unchanged", Float(-1.25), -1.25},
      {"9 fields", Date(2007, 1, 5, 13, 45, 9), Jan5 + At134509},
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
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_DOUBLE_EQ(KernelValueToDate(Row.Value), Row.Expected);
  }
}

TEST(HttpDate, MidnightBeforeDayZeroIsTheInvalidDate) {
  EXPECT_EQ(EncodeDateTime(1899, 12, 29, 0, 0, 0, 0), InvalidDate);
  EXPECT_EQ(FormatHttpDate(InvalidDate), "");
}

TEST(HttpDate, FormatWritesOnlyDatesAfterDayZero) {
  const struct {
    double Value;
    std::string Expected;
  } Rows[] = {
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
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Value);
    EXPECT_EQ(FormatHttpDate(Row.Value), Row.Expected);
  }
}

TEST(HttpDate, ParseReadsSevenTokensAndNeedsSomethingAfterTheSeconds) {
  const double Nov6 = EncodeDateTime(1994, 11, 6, 8, 49, 37, 0);
  const struct {
    const char* Text;
    double Expected;
  } Rows[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", Nov6},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", Nov6},
      {"sun, 06 NOV 1994 08:49:37 gmt", Nov6},
      {"Mon, 06 Nov 1994 08:49:37 GMT", Nov6},  // the day name is not checked against the date
      {"Sun, 6 November 1994 8:49:37 X", Nov6},
      {" \t\r\nSun, 06 Nov 1994 08:49:37 GMT \r\n", Nov6},
      {"Sun 06-Nov-1994 08.49.37 +0000", Nov6},
      {"Sun, x6 Nov 0x7CA 08:49:37 GMT", Nov6},  // hexadecimal after x or 0x
      {"Sun, 06 Nov 94 08:49:37 GMT", EncodeDateTime(94, 11, 6, 8, 49, 37, 0)},
      {"Sun, 06 Nov 1994 08:49:37 G", Nov6},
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
      {"Sun, 06 Nov 1994 -8:49:37 GMT", Nov6},  // '-' is a separator, not a sign
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    EXPECT_DOUBLE_EQ(ParseHttpDate(Row.Text), Row.Expected);
  }
}

TEST(HttpDate, NameTables) {
  const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int I = 1; I <= 7; ++I) EXPECT_STREQ(DayNames[I], Days[I - 1]);
  for (int I = 1; I <= 12; ++I) EXPECT_STREQ(MonthNames[I], Months[I - 1]);
}

// Python's email.utils.format_datetime wrote the texts; the numbers come from its date arithmetic.
TEST(HttpDate, AgreesWithAnIndependentFormatter) {
  TFormatSettings Saved = FormatSettings();
  SetFormatSettings(TFormatSettings{'.', ":"});
  std::ifstream Fixture(std::string(OVR_SOURCE_DIR) + "/tests/kernel/fixtures/http_dates.txt");
  ASSERT_TRUE(Fixture) << "fixture missing";
  std::string Line;
  int Count = 0;
  while (std::getline(Fixture, Line)) {
    if (Line.empty() || Line[0] == '#') continue;
    const size_t Tab = Line.find('\t');
    ASSERT_NE(Tab, std::string::npos) << Line;
    const double Number = std::strtod(Line.substr(0, Tab).c_str(), nullptr);
    const std::string Text = Line.substr(Tab + 1);
    SCOPED_TRACE(Line);
    EXPECT_EQ(FormatHttpDate(Number), Number > 0 ? Text : "");
    EXPECT_DOUBLE_EQ(ParseHttpDate(Text), Number);
    ++Count;
  }
  EXPECT_GE(Count, 500);
  SetFormatSettings(Saved);
}
