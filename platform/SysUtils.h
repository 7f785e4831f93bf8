#pragma once
// The platform's general services: the common exception class, printf-like formatting, text
// trimming and case helpers, integer and number conversions, file names and the user's number
// and time settings. Texts are byte strings in the system's ANSI code page (GBK); file names are
// in the file system's encoding.

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

// The system's common exception class: every failure carries a message text.
class Exception : public std::exception {
public:
  explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
  ~Exception() override = default;
  const std::string& Message() const noexcept { return FMessage; }
  void SetMessage(std::string Message) { FMessage = std::move(Message); }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

class EConvertError : public Exception { using Exception::Exception; };
class EListError : public Exception { using Exception::Exception; };
class EStreamError : public Exception { using Exception::Exception; };
class EFOpenError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
// A failed operating-system call; ErrorCode is the errno value.
class EOSError : public Exception {
public:
  EOSError(std::string Message, int errorCode) : Exception(std::move(Message)), FErrorCode(errorCode) {}
  int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};

// One argument of Format: an integer, a text or a floating-point number. Texts are viewed, not
// copied, so an argument lives only as long as the full expression that builds it.
class TFormatArg {
public:
  enum TKind : uint8_t { fkInteger, fkText, fkFloat };
  TFormatArg(int v) : FKind(fkInteger), FInteger(v) {}
  TFormatArg(unsigned v) : FKind(fkInteger), FInteger(v) {}
  TFormatArg(long v) : FKind(fkInteger), FInteger(v) {}
  TFormatArg(unsigned long v) : FKind(fkInteger), FInteger(static_cast<int64_t>(v)) {}
  TFormatArg(long long v) : FKind(fkInteger), FInteger(v) {}
  TFormatArg(unsigned long long v) : FKind(fkInteger), FInteger(static_cast<int64_t>(v)) {}
  TFormatArg(double v) : FKind(fkFloat), FFloat(v) {}
  TFormatArg(const char* v) : FKind(fkText), FText(v ? v : "") {}
  TFormatArg(std::string_view v) : FKind(fkText), FText(v) {}
  TFormatArg(const std::string& v) : FKind(fkText), FText(v) {}

  TKind Kind() const { return FKind; }
  int64_t Integer() const { return FInteger; }
  double Float() const { return FFloat; }
  std::string_view Text() const { return FText; }

private:
  TKind FKind;
  int64_t FInteger = 0;
  double FFloat = 0;
  std::string_view FText;
};

// printf-like formatting as the system's units use it:
//   %[index:][-][width][.precision]type   with type one of d u x s f g e n p, and %% for a percent.
// %d pads to `precision` digits with zeros (%.6d), %x writes upper-case hexadecimal digits, %s cuts
// a text to `precision` bytes, '-' justifies left, and '*' takes a width or precision from the
// arguments. A directive without a fitting argument raises EConvertError.
std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args);

// Trimming removes bytes 0 to 32 (blanks and control characters) at the ends.
std::string Trim(std::string_view S);
std::string TrimLeft(std::string_view S);
std::string TrimRight(std::string_view S);
// Case helpers touch the ASCII letters only, so GBK double-byte characters stay as they are.
std::string UpperCase(std::string_view S);
std::string LowerCase(std::string_view S);
int CompareText(std::string_view s1, std::string_view s2);
bool SameText(std::string_view s1, std::string_view s2);

std::string IntToStr(int64_t Value);
std::string IntToHex(uint64_t Value, int digits);
// Integer conversion: optional sign, decimal digits, or hexadecimal after "$", "x" or "0x" (any
// letter case). Anything else in the text makes it fail.
bool TryStrToInt(std::string_view S, int64_t& Value);
int64_t StrToInt(std::string_view S);

// The user's settings for numbers and times, read from the locale of the environment once.
struct TFormatSettings {
  char DecimalSeparator = '.';
  std::string TimeSeparator = ":";
};
const TFormatSettings& FormatSettings();
// For tests and for programs that fix their settings: replaces what FormatSettings answers.
void SetFormatSettings(const TFormatSettings& settings);

// The general number format: at most `precision` significant digits, no trailing zeros, the
// user's decimal separator, the exponent form for very large or very small numbers.
std::string FloatToStr(double Value, int precision = 15);
// The general currency format: a count of ten-thousandths, at most four decimals, no trailing zeros.
std::string CurrToStr(int64_t tenThousandths);

// File names (the path delimiter is '/').
constexpr char PathDelim = '/';
std::string ExpandFileName(std::string_view FileName);
std::string ExtractFilePath(std::string_view FileName);  // with its trailing delimiter
std::string ExtractFileName(std::string_view FileName);
std::string ExtractFileExt(std::string_view FileName);   // from the last dot of the last component
std::string ChangeFileExt(std::string_view FileName, std::string_view extension);
std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string GetCurrentDir();
bool FileExists(std::string_view FileName);
bool DirectoryExists(std::string_view path);
bool DeleteFile(std::string_view FileName);
// The full path of the running program.
std::string ProgramFileName();
// strerror for an errno value.
std::string SysErrorMessage(int errorCode);
