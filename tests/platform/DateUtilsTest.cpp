// The platform's date-time: encoding, decoding, validity and the day of the week.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "DateUtils.h"
#include "SysUtils.h"

// Each row is checked three ways: its parts encode to the value, the value decodes back to the
// parts, and the value gives the weekday. Whole days count from 1899-12-30 as 0, so 1900-01-01 is
// 2.0. The row -1.25 decodes to 1899-12-29 06:00: the integer part picks the day and the
// fraction's size adds time forward from that day's start.
TEST(DateUtils, EncodeAndDecodeAgree) {
  const struct {
    TDateTimeParts Parts;
    double Value;
    // Weekdays run 1 to 7 from Sunday: 1899-12-30, a Saturday, is 7, and 1900-01-01, a Monday, is
    // 2.
    int DayOfWeek;
  } rows[] = {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Value);
    const TDateTimeParts& p = row.Parts;
    // The 99 is overwritten on success, so a call that returned true without writing the value
    // shows as a mismatch.
    TDateTime value = 99;
    ASSERT_TRUE(TryEncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond, value));
    EXPECT_DOUBLE_EQ(value, row.Value);
    const TDateTimeParts d = DecodeDateTime(row.Value);
    EXPECT_EQ(d.Year, p.Year);
    EXPECT_EQ(d.Month, p.Month);
    EXPECT_EQ(d.Day, p.Day);
    EXPECT_EQ(d.Hour, p.Hour);
    EXPECT_EQ(d.Minute, 0);
    EXPECT_EQ(DayOfWeek(row.Value), row.DayOfWeek);
  }
}

TEST(DateUtils, DecodeRoundsToTheMillisecond) {
  // 0.99999999999 of a day is under a thousandth of a millisecond short of midnight, so rounding
  // to the millisecond carries into the next day: the 5th becomes the 6th at hour 0.
  const TDateTimeParts carried = DecodeDateTime(39087.0 + 0.99999999999);
  EXPECT_EQ(carried.Day, 6);
  EXPECT_EQ(carried.Hour, 0);
  const TDateTimeParts exact = DecodeDateTime(EncodeDateTime(2007, 1, 5, 13, 45, 9, 123));
  EXPECT_EQ(exact.Hour, 13);
  EXPECT_EQ(exact.Minute, 45);
  EXPECT_EQ(exact.Second, 9);
  EXPECT_EQ(exact.MilliSecond, 123);
}

// 1900 and 2100 divide by 100 but not 400, so they have no February 29, while 2000 does. Years
// outside 1 to 9999 are refused.
TEST(DateUtils, ValidityOfDatesAndTimes) {
  const struct {
    int Year, Month, Day;
    bool Valid;
  } dates[] = {{2000, 2, 29, true}, {2004, 2, 29, true}, {1900, 2, 29, false}, {2100, 2, 29, false},
               {2007, 2, 28, true}, {2007, 4, 31, false}, {2007, 12, 31, true}, {0, 1, 1, false},
               {9999, 1, 1, true},  {10000, 1, 1, false}, {2007, 0, 1, false},  {2007, 13, 1, false},
               {2007, 1, 0, false}, {-1, 1, 1, false}};
  for (const auto& row : dates) {
    SCOPED_TRACE(::testing::Message() << row.Year << "-" << row.Month << "-" << row.Day);
    EXPECT_EQ(IsValidDate(row.Year, row.Month, row.Day), row.Valid);
  }
  EXPECT_TRUE(IsValidTime(23, 59, 59, 999));
  EXPECT_FALSE(IsValidTime(24, 0, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 60, 0, 0));
  EXPECT_FALSE(IsValidTime(0, 0, 60, 0));
  EXPECT_FALSE(IsValidTime(0, 0, 0, 1000));
  EXPECT_FALSE(IsValidTime(0, -1, 0, 0));
}

TEST(DateUtils, BadPartsAndValuesRaiseWithAMessage) {
  TDateTime value = 42;
  // A failed TryEncodeDateTime leaves its output untouched, so the 42 survives.
  EXPECT_FALSE(TryEncodeDateTime(2007, 2, 30, 0, 0, 0, 0, value));
  EXPECT_EQ(value, 42);
  const struct {
    const char* Name;
    std::function<void()> Action;
    const char* Message;
  } rows[] = {
      {"encode", [] { EncodeDateTime(2007, 2, 30, 0, 0, 0, 0); }, "Invalid argument to date encode"},
      {"decode NaN", [] { DecodeDateTime(std::nan("")); }, "Invalid argument to date decode"},
      {"decode year 10000", [] { DecodeDateTime(2958466.0); }, "Invalid argument to date decode"},
      {"decode year 0", [] { DecodeDateTime(-693594.0); }, "Invalid argument to date decode"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    try {
      row.Action();
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), row.Message);
    }
  }
  // DayOfWeek answers 0 for infinity instead of raising as DecodeDateTime does for NaN.
  EXPECT_EQ(DayOfWeek(std::numeric_limits<double>::infinity()), 0);
}
