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
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
  Year -= Month <= 2;
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const auto YearOfEra = static_cast<unsigned>(Year - Era * 400);
  const unsigned DayOfYear = (153 * (Month > 2 ? Month - 3 : Month + 9) + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468;
}

// The Gregorian date of a count of days from 1970-01-01 (H. Hinnant's civil_from_days).
void CivilFromDays(int64_t Days, TDateTimeParts& Parts) {
  Days += 719468;
  const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const auto DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  const unsigned YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  Parts.Day = static_cast<int>(DayOfYear - (153 * MonthIndex + 2) / 5 + 1);
  Parts.Month = static_cast<int>(MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9);
  Parts.Year = static_cast<int>(static_cast<int64_t>(YearOfEra) + Era * 400 + (Parts.Month <= 2));
}

// A date-time as whole days and milliseconds of the day, rounded to the millisecond the way the
// platform always did: the day is cut toward zero and the time is taken without its sign.
bool SplitDateTime(TDateTime Value, int64_t& Day, int64_t& MilliSecond) {
  if (!std::isfinite(Value) || std::fabs(Value) > MaxDay + 2.0) return false;
  const int64_t Total = std::llround(Value * MSecsPerDay);
  Day = Total / MSecsPerDay;
  MilliSecond = std::llabs(Total) % MSecsPerDay;
  return Day >= MinDay && Day <= MaxDay;
}

[[noreturn]] void RaiseDateError(const char* Message) { throw EConvertError(Message); }

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInAMonth(int Year, int Month) {
  static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

bool IsValidDate(int Year, int Month, int Day) {
  return Year >= 1 && Year <= 9999 && Day >= 1 && Day <= DaysInAMonth(Year, Month);
}

bool IsValidTime(int Hour, int Minute, int Second, int MilliSecond) {
  return Hour >= 0 && Hour < 24 && Minute >= 0 && Minute < 60 && Second >= 0 && Second < 60 && MilliSecond >= 0 &&
         MilliSecond < 1000;
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Value) {
  if (!IsValidDate(Year, Month, Day)) return false;
  Value = static_cast<double>(DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) +
                              UnixDateDelta);
  return true;
}

bool TryEncodeTime(int Hour, int Minute, int Second, int MilliSecond, TDateTime& Value) {
  if (!IsValidTime(Hour, Minute, Second, MilliSecond)) return false;
  const int64_t Total = ((Hour * 60 + Minute) * 60 + Second) * 1000 + MilliSecond;
  Value = static_cast<double>(Total) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond,
                       TDateTime& Value) {
  TDateTime Date = 0, Time = 0;
  if (!TryEncodeDate(Year, Month, Day, Date) || !TryEncodeTime(Hour, Minute, Second, MilliSecond, Time))
    return false;
  Value = Date >= 0 ? Date + Time : Date - Time;
  return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int MilliSecond) {
  TDateTime Value = 0;
  if (!TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, MilliSecond, Value))
    RaiseDateError("Invalid argument to date encode");
  return Value;
}

bool TryDecodeDateTime(TDateTime Value, TDateTimeParts& Parts) {
  int64_t Day = 0, MilliSecond = 0;
  if (!SplitDateTime(Value, Day, MilliSecond)) return false;
  CivilFromDays(Day - UnixDateDelta, Parts);
  Parts.MilliSecond = static_cast<int>(MilliSecond % 1000);
  Parts.Second = static_cast<int>(MilliSecond / 1000 % 60);
  Parts.Minute = static_cast<int>(MilliSecond / 60000 % 60);
  Parts.Hour = static_cast<int>(MilliSecond / 3600000);
  return true;
}

TDateTimeParts DecodeDateTime(TDateTime Value) {
  TDateTimeParts Parts;
  if (!TryDecodeDateTime(Value, Parts)) RaiseDateError("Invalid argument to date decode");
  return Parts;
}

int DayOfWeek(TDateTime Value) {
  int64_t Day = 0, MilliSecond = 0;
  if (!SplitDateTime(Value, Day, MilliSecond)) return 0;
  // 1899-12-30 was a Saturday.
  return static_cast<int>(((Day % 7) + 7 + 6) % 7) + 1;
}
