/*
 * Gives scripts the "time" class, whose values hold in FFloat a count of days from 1899-12-30 with
 * the time of day as the fraction. Static members make values from the system clock, from numbered
 * parts or from HTTP date text. Instance members decode a value with DecodeDateTime and answer one
 * part or a re-encoded time. Every value made here passes through EncodeDateTime, and the Members
 * table binds each script name to its handler for TimeClass.
 */
#include "OvrLibTime.h"

#include <cmath>
#include <ctime>

#include "OvrLibCall.h"
#include "OvrOps.h"
#include "ovru.h"

namespace Ovrel {

namespace {

struct TParts {
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
};

TParts PartsOf(const TValue& Value) {
  TParts p;
  DecodeDateTime(Value.FFloat, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
  return p;
}

// Reads the wall clock to the nanosecond and splits the seconds into calendar parts in UTC or
// local time, keeping the milliseconds from tv_nsec. A leap second of 60 is held at 59 so the
// parts still form a valid time.
TValue Now(bool utc) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  if (utc)
    gmtime_r(&now.tv_sec, &parts);
  else
    localtime_r(&now.tv_sec, &parts);
  return MakeTime(EncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                                 std::min(parts.tm_sec, 59), static_cast<int>(now.tv_nsec / 1000000)));
}

TValue TimeNow(TVm&, TValue*, int) { return Now(false); }
TValue TimeUtcNow(TVm&, TValue*, int) { return Now(true); }
// Flooring the day count drops the fraction, which is the time of day, and leaves midnight.
TValue TimeToday(TVm&, TValue*, int) { return MakeTime(std::floor(Now(false).FFloat)); }

TValue TimeMake(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "make", false);
  static const char* const names[] = {"year", "month", "day", "hour", "minute", "second", "millisecond"};
  int parts[7] = {0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 7 && call.Has(i); ++i) {
    int64_t part = call.Int(i, names[i]);
    // Parts outside -1 to 10000 become -1 before the narrowing to int, so a huge value such as
    // 5000000000 is refused by the checks below instead of wrapping into range. Parts not given
    // stay 0.
    parts[i] = part < -1 || part > 10000 ? -1 : static_cast<int>(part);
  }
  if (!IsValidDate(parts[0], parts[1], parts[2]) || !IsValidTime(parts[3], parts[4], parts[5], parts[6]))
    call.Fail(ecValue, "the parts form no date-time of the years 1 to 9999");
  return MakeTime(EncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]));
}

// The binding counts the time of a day before 1899-12-30 backwards from midnight; the kernel
// always forwards. The parts are the same.
TValue TimeParseHttpDate(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "parseHttpDate", false);
  TDateTime value = 0;
  TDateTimeParts p;
  // Both a text that won't parse and a value that won't split into parts give nil rather than an
  // error.
  if (!TryParseHttpDate(call.Str(0, "text"), value) || !TryDecodeDateTime(value, p)) return TValue();
  return MakeTime(EncodeDateTime(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond));
}

TValue TimeYear(TVm&, TValue* Args, int) { return MakeInt(PartsOf(Args[0]).Year); }
TValue TimeMonth(TVm&, TValue* Args, int) { return MakeInt(PartsOf(Args[0]).Month); }
TValue TimeDay(TVm&, TValue* Args, int) { return MakeInt(PartsOf(Args[0]).Day); }
TValue TimeHour(TVm&, TValue* Args, int) { return MakeInt(PartsOf(Args[0]).Hour); }
TValue TimeMinute(TVm&, TValue* Args, int) { return MakeInt(PartsOf(Args[0]).Minute); }
TValue TimeSecond(TVm&, TValue* Args, int) { return MakeInt(PartsOf(Args[0]).Second); }
TValue TimeMillisecond(TVm&, TValue* Args, int) { return MakeInt(PartsOf(Args[0]).Millisecond); }

// Day 0, 1899-12-30, was a Saturday.
TValue TimeDayOfWeek(TVm&, TValue* Args, int) {
  TParts p = PartsOf(Args[0]);
  int64_t day = static_cast<int64_t>(std::floor(EncodeDateTime(p.Year, p.Month, p.Day, 0, 0, 0, 0)));
  // The double modulo keeps negative days within 0 to 6. Day 0 gives (0 + 6) % 7 + 1 = 7,
  // Saturday, and day 1 gives 1, Sunday.
  return MakeInt(((day % 7 + 7) % 7 + 6) % 7 + 1);
}

TValue TimeDate(TVm&, TValue* Args, int) {
  TParts p = PartsOf(Args[0]);
  return MakeTime(EncodeDateTime(p.Year, p.Month, p.Day, 0, 0, 0, 0));
}

TValue TimeToHttpDate(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "toHttpDate", true);
  return call.String(FormatHttpDate(call.Self().FFloat));
}

// Members marked mkStatic are called on the class; the rest decode Args[0] as a time. The counts 3
// and 7 for make follow its three required and four optional parameters.
const TBuiltinMember Members[] = {
    {"now", "time now()", "当前的本地日期时间（精确到毫秒）", TimeNow, 0, 0, mkStatic},
    {"utcNow", "time utcNow()", "当前的世界协调时（UTC）", TimeUtcNow, 0, 0, mkStatic},
    {"today", "time today()", "今天的本地日期，时间为 00:00", TimeToday, 0, 0, mkStatic},
    {"make", "time make(int year, int month, int day[, int hour, int minute, int second, int millisecond])",
     "由年月日（和时分秒毫秒）构成日期时间；不是有效日期时出错", TimeMake, 3, 7, mkStatic},
    {"parseHttpDate", "time parseHttpDate(string text)", "解析 HTTP 日期格式的文本，如 \"Fri, 05 Jan 2007 13:45:09 GMT\"；格式不对时返回 nil",
     TimeParseHttpDate, 1, 1, mkStatic},
    {"year", "int year()", "年（1 到 9999）", TimeYear, 0, 0},
    {"month", "int month()", "月（1 到 12）", TimeMonth, 0, 0},
    {"day", "int day()", "日（1 到 31）", TimeDay, 0, 0},
    {"hour", "int hour()", "时（0 到 23）", TimeHour, 0, 0},
    {"minute", "int minute()", "分（0 到 59）", TimeMinute, 0, 0},
    {"second", "int second()", "秒（0 到 59）", TimeSecond, 0, 0},
    {"millisecond", "int millisecond()", "毫秒（0 到 999）", TimeMillisecond, 0, 0},
    {"dayOfWeek", "int dayOfWeek()", "星期几：1 为星期日，7 为星期六", TimeDayOfWeek, 0, 0},
    {"date", "time date()", "同一天的 00:00", TimeDate, 0, 0},
    {"toHttpDate", "string toHttpDate()", "HTTP 日期格式的文本（不换算时区）；1899-12-30 00:00 及以前得空串", TimeToHttpDate, 0, 0},
};

}  // namespace

const TBuiltinClass TimeClass = {"time", "日期时间：当前时间、年月日时分秒和 HTTP 日期格式", vtTime, false, Members, CountOf(Members)};

}  // namespace Ovrel
