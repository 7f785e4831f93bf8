#pragma once
// The platform's date-time: a double whose whole part counts days from 1899-12-30 (day 0) and
// whose fraction is the time of day, added for days from 1899-12-30 on and subtracted for days
// before it (so -1.25 is 1899-12-29 06:00). Dates are Gregorian, years 1 to 9999.

#include <cstdint>

using TDateTime = double;

constexpr int32_t MSecsPerDay = 24 * 60 * 60 * 1000;

bool IsLeapYear(int year);
// The number of days of Month (1 to 12) in Year; 0 for a month outside 1 to 12.
int DaysInAMonth(int year, int month);
// Year 1 to 9999, month 1 to 12, day within the month.
bool IsValidDate(int year, int month, int day);
// Hour below 24, minute and second below 60, millisecond below 1000, none negative.
bool IsValidTime(int hour, int minute, int second, int milliSecond);

// The Try forms answer false and leave Value alone when the parts do not form a valid date-time.
bool TryEncodeDate(int year, int month, int day, TDateTime& Value);
bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& Value);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond,
                       TDateTime& Value);
// Raises EConvertError when the parts do not form a valid date-time.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond);

// The parts of a date-time, rounded to the millisecond.
struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};
// False for a value that is not a number or lies outside the years 1 to 9999.
bool TryDecodeDateTime(TDateTime Value, TDateTimeParts& parts);
// Raises EConvertError where TryDecodeDateTime answers false.
TDateTimeParts DecodeDateTime(TDateTime Value);

// The day of the week, 1 for Sunday to 7 for Saturday; 0 where TryDecodeDateTime answers false.
int DayOfWeek(TDateTime Value);
