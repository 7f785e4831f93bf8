/*
 * Converts between day-and-fraction date-times and their calendar and clock parts. Encoding
 * validates the parts, turns the date into a day count through DaysFromCivil shifted by
 * UnixDateDelta, and adds or subtracts the time fraction by the date's sign; decoding reverses
 * this through SplitDateTime and CivilFromDays. Out-of-range input makes the Try forms answer
 * false and the others raise EConvertError.
 */
#include "DateUtils.h"

#include <cmath>
#include <cstdlib>

#include "SysUtils.h"

namespace {

// Days from 1899-12-30 to 1970-01-01, the epoch of the civil-calendar routines below.
constexpr int64_t UnixDateDelta = 25569;
// Day numbers of 0001-01-01 and 9999-12-31.
constexpr int64_t MinDay = -693593;
constexpr int64_t MaxDay = 2958465;

// Days from 1970-01-01 to a Gregorian date (H. Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counts the year from March, so a leap day falls at the end of the counted year; for 1970-01-01
  // the year becomes 1969, era 4, year of era 369, day of year 306, and the sum comes out at 0.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// The Gregorian date of a count of days from 1970-01-01 (H. Hinnant's civil_from_days).
void CivilFromDays(int64_t days, TDateTimeParts& parts) {
  days += 719468;
  // Floors the division for negative counts, so days before 0000-03-01 still fall into a whole
  // era.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  parts.Day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  parts.Month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  // Adds back the year taken off for January and February.
  parts.Year = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (parts.Month <= 2));
}

// A date-time as whole days and milliseconds of the day, rounded to the millisecond the way the
// platform always did: the day is cut toward zero and the time is taken without its sign.
bool SplitDateTime(TDateTime Value, int64_t& day, int64_t& milliSecond) {
  // Rejects values far beyond the range before multiplying, so the millisecond product fits in
  // int64 and in llround.
  if (!std::isfinite(Value) || std::fabs(Value) > MaxDay + 2.0) return false;
  const int64_t total = std::llround(Value * MSecsPerDay);
  // -1.25 gives total -108000000, day -1 (the division cuts toward zero) and 21600000
  // milliseconds, that is 06:00 of 1899-12-29.
  day = total / MSecsPerDay;
  milliSecond = std::llabs(total) % MSecsPerDay;
  return day >= MinDay && day <= MaxDay;
}

[[noreturn]] void RaiseDateError(const char* Message) { throw EConvertError(Message); }

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  // A month outside 1 to 12 fails here because DaysInAMonth answers 0.
  return year >= 1 && year <= 9999 && day >= 1 && day <= DaysInAMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int milliSecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 && milliSecond >= 0 &&
         milliSecond < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& Value) {
  if (!IsValidDate(year, month, day)) return false;
  Value = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                              UnixDateDelta);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& Value) {
  if (!IsValidTime(hour, minute, second, milliSecond)) return false;
  // At most 86399999, which fits in an int.
  const int64_t total = ((hour * 60 + minute) * 60 + second) * 1000 + milliSecond;
  Value = static_cast<double>(total) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond,
                       TDateTime& Value) {
  TDateTime date = 0, time = 0;
  if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, milliSecond, time))
    return false;
  // 1899-12-29 at 06:00 is date -1 and time 0.25, giving -1.25.
  Value = date >= 0 ? date + time : date - time;
  return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int milliSecond) {
  TDateTime value = 0;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, milliSecond, value))
    RaiseDateError("Invalid argument to date encode");
  return value;
}

bool TryDecodeDateTime(TDateTime Value, TDateTimeParts& parts) {
  int64_t day = 0, milliSecond = 0;
  if (!SplitDateTime(Value, day, milliSecond)) return false;
  // CivilFromDays counts from 1970-01-01, hence the shift by UnixDateDelta.
  CivilFromDays(day - UnixDateDelta, parts);
  parts.MilliSecond = static_cast<int>(milliSecond % 1000);
  parts.Second = static_cast<int>(milliSecond / 1000 % 60);
  parts.Minute = static_cast<int>(milliSecond / 60000 % 60);
  parts.Hour = static_cast<int>(milliSecond / 3600000);
  return true;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  TDateTimeParts parts;
  if (!TryDecodeDateTime(Value, parts)) RaiseDateError("Invalid argument to date decode");
  return parts;
}

int DayOfWeek(TDateTime Value) {
  int64_t day = 0, milliSecond = 0;
  // Uses the day cut toward zero, so -0.5 counts as day 0; day 0 maps to (0+13)%7+1 = 7 and day -1
  // to 6, the added 7 keeping negative remainders positive.
  if (!SplitDateTime(Value, day, milliSecond)) return 0;
  // 1899-12-30 was a Saturday.
  return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
}
