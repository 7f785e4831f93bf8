// Unit ovru: the HTTP date form (RFC 1123 layout), written and read. The binding and the script
// kernel both link these routines (library ovr_httpdate), so the two never disagree.
#include "ovru.h"

const char* const DayNames[8] = {"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A token is the run of letters and digits at the start of rest. It counts only when a separator
// and at least one more character follow it; the last character of rest is never part of a token
// or of the separator skipped after it.
bool NextToken(std::string_view& rest, std::string_view& token) {
  if (rest.empty()) return false;
  const size_t last = rest.size() - 1;
  size_t end = 0;
  while (end < last && IsAsciiAlnum(rest[end])) ++end;
  if (end == 0 || end == last) return false;
  token = rest.substr(0, end);
  size_t next = end;
  while (next < last && !IsAsciiAlnum(rest[next])) ++next;
  rest.remove_prefix(next);
  return true;
}

// The index (from 1) of the name matching the token's first three characters, or 0.
int NextName(std::string_view& rest, const char* const* names, int Count) {
  std::string_view token;
  if (!NextToken(rest, token)) return 0;
  for (int i = 1; i <= Count; ++i)
    if (SameText(token.substr(0, 3), names[i])) return i;
  return 0;
}

bool NextNumber(std::string_view& rest, int low, int high, int& Value) {
  std::string_view token;
  int64_t number = 0;
  if (!NextToken(rest, token) || !TryStrToInt(token, number) || number < low || number > high) return false;
  Value = static_cast<int>(number);
  return true;
}

}  // namespace

// The separator is put in as it stands, so a '%' in the user's settings stays a '%'.
std::string FormatHttpDate(TDateTime Value) {
  TDateTimeParts parts;
  if (!(Value > 0) || !TryDecodeDateTime(Value, parts)) return std::string();
  const std::string& separator = FormatSettings().TimeSeparator;
  return Format("%s, %.2d %s %.4d %.2d%s%.2d%s%.2d GMT",
                {DayNames[DayOfWeek(Value)], parts.Day, MonthNames[parts.Month], parts.Year, parts.Hour, separator,
                 parts.Minute, separator, parts.Second});
}

// Day name, day, month name, year, hour, minute, second; the day name is checked, not used.
bool TryParseHttpDate(std::string_view Text, TDateTime& Value) {
  const std::string trimmed = Trim(Text);
  std::string_view rest = trimmed;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  if (NextName(rest, DayNames, 7) == 0 || !NextNumber(rest, 1, 31, day)) return false;
  month = NextName(rest, MonthNames, 12);
  if (month == 0 || !NextNumber(rest, 1, 9999, year) || !NextNumber(rest, 0, 24, hour) ||
      !NextNumber(rest, 0, 60, minute) || !NextNumber(rest, 0, 60, second))
    return false;
  return TryEncodeDateTime(year, month, day, hour, minute, second, 0, Value);
}

TDateTime ParseHttpDate(std::string_view Text) {
  TDateTime value = InvalidDate;
  return TryParseHttpDate(Text, value) ? value : InvalidDate;
}
