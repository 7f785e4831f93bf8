// Unit ovru: the HTTP date form (RFC 1123 layout), written and read. The binding and the script
// kernel both link these routines (library ovr_httpdate), so the two never disagree.
#include "ovru.h"

const char* const DayNames[8] = {"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

bool IsAsciiAlnum(char C) { return (C >= '0' && C <= '9') || (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// A token is the run of letters and digits at the start of Rest. It counts only when a separator
// and at least one more character follow it; the last character of Rest is never part of a token
// or of the separator skipped after it.
bool NextToken(std::string_view& Rest, std::string_view& Token) {
  if (Rest.empty()) return false;
  const size_t Last = Rest.size() - 1;
  size_t End = 0;
  while (End < Last && IsAsciiAlnum(Rest[End])) ++End;
  if (End == 0 || End == Last) return false;
  Token = Rest.substr(0, End);
  size_t Next = End;
  while (Next < Last && !IsAsciiAlnum(Rest[Next])) ++Next;
  Rest.remove_prefix(Next);
  return true;
}

// The index (from 1) of the name matching the token's first three characters, or 0.
int NextName(std::string_view& Rest, const char* const* Names, int Count) {
  std::string_view Token;
  if (!NextToken(Rest, Token)) return 0;
  for (int I = 1; I <= Count; ++I)
    if (SameText(Token.substr(0, 3), Names[I])) return I;
  return 0;
}

bool NextNumber(std::string_view& Rest, int Low, int High, int& Value) {
  std::string_view Token;
  int64_t Number = 0;
  if (!NextToken(Rest, Token) || !TryStrToInt(Token, Number) || Number < Low || Number > High) return false;
  Value = static_cast<int>(Number);
  return true;
}

}  // namespace

// The separator is put in as it stands, so a '%' in the user's settings stays a '%'.
std::string FormatHttpDate(TDateTime Value) {
  TDateTimeParts Parts;
  if (!(Value > 0) || !TryDecodeDateTime(Value, Parts)) return std::string();
  const std::string& Separator = FormatSettings().TimeSeparator;
  return Format("%s, %.2d %s %.4d %.2d%s%.2d%s%.2d GMT",
                {DayNames[DayOfWeek(Value)], Parts.Day, MonthNames[Parts.Month], Parts.Year, Parts.Hour, Separator,
                 Parts.Minute, Separator, Parts.Second});
}

// Day name, day, month name, year, hour, minute, second; the day name is checked, not used.
bool TryParseHttpDate(std::string_view Text, TDateTime& Value) {
  const std::string Trimmed = Trim(Text);
  std::string_view Rest = Trimmed;
  int Day = 0, Month = 0, Year = 0, Hour = 0, Minute = 0, Second = 0;
  if (NextName(Rest, DayNames, 7) == 0 || !NextNumber(Rest, 1, 31, Day)) return false;
  Month = NextName(Rest, MonthNames, 12);
  if (Month == 0 || !NextNumber(Rest, 1, 9999, Year) || !NextNumber(Rest, 0, 24, Hour) ||
      !NextNumber(Rest, 0, 60, Minute) || !NextNumber(Rest, 0, 60, Second))
    return false;
  return TryEncodeDateTime(Year, Month, Day, Hour, Minute, Second, 0, Value);
}

TDateTime ParseHttpDate(std::string_view Text) {
  TDateTime Value = InvalidDate;
  return TryParseHttpDate(Text, Value) ? Value : InvalidDate;
}
