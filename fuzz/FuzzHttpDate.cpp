// HTTP dates, read and written. Properties:
//   - ParseHttpDate takes any text and answers InvalidDate or a date-time of the years 1 to 9999
//     at a whole second;
//   - a parsed date after 1899-12-30 written by FormatHttpDate reads back as the same value;
//   - any date-time after 1899-12-30 up to the end of 9999 (the first eight bytes of the input)
//     is written as a text that reads back as the same value with its milliseconds dropped.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "ovru.h"

namespace {

constexpr TDateTime LastDay = 2958466.0;  // 10000-01-01

void CheckParsed(std::string_view Text) {
  TDateTime value = ParseHttpDate(Text);
  if (value == InvalidDate) return;
  TDateTimeParts parts;
  Require(TryDecodeDateTime(value, parts), "a parsed date decodes");
  Require(parts.Year >= 1 && parts.Year <= 9999 && parts.MilliSecond == 0, "a parsed date lies in 1 to 9999 at a whole second");
  if (value <= 0) return;
  std::string text = FormatHttpDate(value);
  Require(!text.empty(), "a parsed date after 1899-12-30 is written");
  if (ParseHttpDate(text) != value) {
    ShowBytes("written", text);
    Fail("a parsed date, written, reads back the same");
  }
}

void CheckWritten(TDateTime Value) {
  if (!(Value > 0 && Value < LastDay)) return;
  TDateTimeParts parts;
  Require(TryDecodeDateTime(Value, parts), "a date-time of the years 1 to 9999 decodes");
  std::string text = FormatHttpDate(Value);
  TDateTime whole = InvalidDate;
  Require(TryEncodeDateTime(parts.Year, parts.Month, parts.Day, parts.Hour, parts.Minute, parts.Second, 0, whole),
          "the decoded parts encode again");
  if (whole <= 0) {
    Require(text.empty() || ParseHttpDate(text) == whole, "a date-time within the first second is written consistently");
    return;
  }
  Require(!text.empty(), "a date-time after 1899-12-30 is written");
  if (ParseHttpDate(text) != whole) {
    ShowBytes("written", text);
    Fail("a written date reads back as its whole second");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view text(reinterpret_cast<const char*>(Data), Size);
  CheckParsed(text);
  if (Size >= sizeof(double)) {
    double value;
    std::memcpy(&value, Data, sizeof value);
    CheckWritten(value);
  }
  return 0;
}
