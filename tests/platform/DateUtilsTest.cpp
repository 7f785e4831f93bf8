// The platform's date-time: encoding, decoding, validity and the day of the week.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "DateUtils.h"
#include "SysUtils.h"

TEST(DateUtils, EncodeAndDecodeAgree) {
  const struct {
    TDateTimeParts Parts;
    double Value;
    int DayOfWeek;
  } Rows[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0, 7},
      {{1899, 12, 30, 12, 0, 0, 0}, 0.5, 7},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25, 6},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0, 2},
      {{2000, 2, 29, 18, 0, 0, 0}, 36585.75, 3},
      {{2007, 1, 5, 0, 0, 0, 0}, 39087.0, 6},
      {{1, 1, 1, 0, 0, 0, 0}, -693593.0, 2},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0, 6},
      {{1970, 1, 1, 0, 0, 0, 0}, 25569.0, 5},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Value);
    const TDateTimeParts& P = Row.Parts;
    TDateTime Value = 99;
    ASSERT_TRUE(TryEncodeDateTime(P.Year, P.Month, P.Day, P.Hour, P.Minute, P.Second, P.MilliSecond, Value));
    EXPECT_DOUBLE_EQ(Value, Row.Value);
    const TDateTimeParts D = DecodeDateTime(Row.Value);
    EXPECT_EQ(D.Year, P.Year);
    EXPECT_EQ(D.Month, P.Month);
    EXPECT_EQ(D.Day, P.Day);
    EXPECT_EQ(D.Hour, P.Hour);
    EXPECT_EQ(D.Minute, 0);
    EXPECT_EQ(DayOfWeek(Row.Value), Row.DayOfWeek);
  }
}

TEST(DateUtils, DecodeRoundsToTheMillisecond) {
  const TDateTimeParts Carried = DecodeDateTime(39087.0 + 0.99999999999);
  EXPECT_EQ(Carried.Day, 6);
  EXPECT_EQ(Carried.Hour, 0);
  const TDateTimeParts Exact = DecodeDateTime(EncodeDateTime(2007, 1, 5, 13, 45, 9, 123));
  EXPECT_EQ(Exact.Hour, 13);
  EXPECT_EQ(Exact.Minute, 45);
  EXPECT_EQ(Exact.Second, 9);
  EXPECT_EQ(Exact.MilliSecond, 123);
}

TEST(DateUtils, ValidityOfDatesAndTimes) {
  const struct {
    int Year, Month, Day;
    bool Valid;
  } Dates[] = {{2000, 2, 29, true}, {2004, 2, 29, true}, {1900, 2, 29, false}, {2100, 2, 29, false},
               {2007, 2, 28, true}, {2007, 4, 31, false}, {2007, 12, 31, true}, {0, 1, 1, false},
               {9999, 1, 1, true},  {10000, 1, 1, false}, {2007, 0, 1, false},  {2007, 13, 1, false},
               {2007, 1, 0, false}, {-1, 1, 1, false}};
  for (const auto& Row : Dates) {
    SCOPED_TRACE(::testing::Message() << Row.Year << "-" << Row.Month << "-" << Row.Day);
    EXPECT_EQ(IsValidDate(Row.Year, Row.Month, Row.Day), Row.Valid);
  }
  EXPECT_TRUE(IsValidTime(23, 59, 59, 999));
  EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 60, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 0, 60, 0));
  EXPECT_FALSE(IsValidTime(0, 0, 0, 1000));
  EXPECT_FALSE(IsValidTime(0, -1, 0, 0));
}

TEST(DateUtils, BadPartsAndValuesRaiseWithAMessage) {
  TDateTime Value = 42;
  EXPECT_FALSE(TryEncodeDateTime(2007, 2, 30, 0, 0, 0, 0, Value));
  EXPECT_EQ(Value, 42);
  const struct {
    const char* Name;
    std::function<void()> Action;
    const char* Message;
  } Rows[] = {
      {"encode", [] { EncodeDateTime(2007, 2, 30, 0, 0, 0, 0); }, "Invalid argument to date encode"},
      {"decode NaN", [] { DecodeDateTime(std::nan("")); }, "Invalid argument to date decode"},
      {"decode year 10000", [] { DecodeDateTime(2958466.0); }, "Invalid argument to date decode"},
      {"decode year 0", [] { DecodeDateTime(-693594.0); }, "Invalid argument to date decode"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    try {
      Row.Action();
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& E) {
      EXPECT_EQ(E.Message(), Row.Message);
    }
  }
  EXPECT_EQ(DayOfWeek(std::numeric_limits<double>::infinity()), 0);
}
