/*
 * Implements the header's general services: a printf-like formatter, ASCII-only trimming and case
 * helpers, overflow-checked integer parsing, number-to-text conversions and file-name helpers.
 * Format builds a one-shot TFormatter that walks the format text, parses each directive into a
 * TDirective and renders its argument in Emit. Number output takes its decimal separator from
 * FormatSettings, which reads the environment's locale once, on first use; SetFormatSettings
 * overwrites that result.
 */
#include "SysUtils.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every formatting failure comes here, with the whole format text in the message: a missing
// argument, a wrong kind, an unknown type or text ending inside a directive.
[[noreturn]] void RaiseFormatError(std::string_view Fmt) {
  throw EConvertError("Format '" + std::string(Fmt) + "' invalid or incompatible with argument");
}

// One parsed directive of a format text.
struct TDirective {
  bool LeftJustify = false;
  int Width = -1;
  int Precision = -1;
  char Type = 0;
};

// Points into the caller's initializer_list, so it lives only within its Format call. FNextArg is
// the single argument cursor, advanced by every directive and every '*'.
class TFormatter {
public:
  TFormatter(std::string_view Fmt, std::initializer_list<TFormatArg> Args)
      : FFmt(Fmt), FArgs(Args.begin()), FArgCount(Args.size()) {}

  // Directive answers the position just past the type letter. FOut is moved out, so each formatter
  // runs once.
  std::string Run() {
    for (size_t i = 0; i < FFmt.size();) {
      char c = FFmt[i];
      if (c != '%') {
        FOut += c;
        ++i;
      } else if (i + 1 < FFmt.size() && FFmt[i + 1] == '%') {
        FOut += '%';
        i += 2;
      } else {
        i = Directive(i + 1);
      }
    }
    return std::move(FOut);
  }

private:
  std::string_view FFmt;
  const TFormatArg* FArgs;
  size_t FArgCount;
  size_t FNextArg = 0;
  std::string FOut;

  // Running out of arguments raises; arguments left over at the end are ignored.
  const TFormatArg& NextArg() {
    if (FNextArg >= FArgCount) RaiseFormatError(FFmt);
    return FArgs[FNextArg++];
  }

  // Reads digits or '*' at Pos; answers -1 when there are none.
  int ReadNumber(size_t& Pos) {
    if (Pos < FFmt.size() && FFmt[Pos] == '*') {
      ++Pos;
      const TFormatArg& a = NextArg();
      if (a.Kind() != TFormatArg::fkInteger) RaiseFormatError(FFmt);
      return static_cast<int>(a.Integer());
    }
    int n = -1;
    // n starts at -1, so an empty run reports none; "123" gives 1, 12, 123. Values above 100000
    // raise instead of overflowing int.
    while (Pos < FFmt.size() && FFmt[Pos] >= '0' && FFmt[Pos] <= '9') {
      n = (n < 0 ? 0 : n) * 10 + (FFmt[Pos] - '0');
      if (n > 100000) RaiseFormatError(FFmt);
      ++Pos;
    }
    return n;
  }

  // The leading number is read once as a probe, and only a following ':' makes it an index. For
  // example, "%1:s" moves the cursor, so later directives continue from argument 2. Otherwise the
  // position is rewound and the same digits are read again as the width.
  size_t Directive(size_t Pos) {
    TDirective d;
    size_t start = Pos;
    size_t argBeforeProbe = FNextArg;  // a '*' width read by the probe must not use up its argument
    int n = ReadNumber(Pos);
    if (n >= 0 && Pos < FFmt.size() && FFmt[Pos] == ':') {  // argument index
      FNextArg = static_cast<size_t>(n);
      ++Pos;
    } else {
      Pos = start;
      FNextArg = argBeforeProbe;
    }
    if (Pos < FFmt.size() && FFmt[Pos] == '-') {
      d.LeftJustify = true;
      ++Pos;
    }
    d.Width = ReadNumber(Pos);
    if (Pos < FFmt.size() && FFmt[Pos] == '.') {
      ++Pos;
      d.Precision = ReadNumber(Pos);
      // A '.' with no digits means precision 0, so "%.s" prints none of the text.
      if (d.Precision < 0) d.Precision = 0;
    }
    if (Pos >= FFmt.size()) RaiseFormatError(FFmt);
    // OR-ing 0x20 folds upper-case letters to lower, so %D equals %d; no other byte can become a
    // valid type letter.
    d.Type = static_cast<char>(FFmt[Pos] | 0x20);
    Emit(d, NextArg());
    return Pos + 1;
  }

  // Pads with spaces and never cuts: width 5 turns "42" into "   42", or into "42   " with '-'.
  void Pad(const TDirective& d, std::string body) {
    size_t width = d.Width > 0 ? static_cast<size_t>(d.Width) : 0;
    if (body.size() < width) {
      std::string fill(width - body.size(), ' ');
      body = d.LeftJustify ? body + fill : fill + body;
    }
    FOut += body;
  }

  static std::string Digits(uint64_t Value, int base) {
    static const char hex[] = "0123456789ABCDEF";
    std::string s;
    do {
      s.insert(s.begin(), hex[Value % base]);
      Value /= base;
    } while (Value);
    return s;
  }

  void Emit(const TDirective& d, const TFormatArg& a) {
    switch (d.Type) {
      case 'd':
      case 'u':
      case 'x': {
        if (a.Kind() != TFormatArg::fkInteger) RaiseFormatError(FFmt);
        int64_t v = a.Integer();
        bool negative = d.Type == 'd' && v < 0;
        // The magnitude is negated in unsigned arithmetic, so INT64_MIN needs no signed overflow.
        // 'x' never sets negative, so -1 prints as sixteen F's.
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        // 'u' keeps only the low 32 bits, so -1 prints as 4294967295.
        if (d.Type == 'u') magnitude = static_cast<uint32_t>(v);
        std::string s = Digits(magnitude, d.Type == 'x' ? 16 : 10);
        if (d.Precision > 0 && s.size() < static_cast<size_t>(d.Precision))
          s.insert(0, static_cast<size_t>(d.Precision) - s.size(), '0');
        Pad(d, negative ? "-" + s : s);
        break;
      }
      case 's': {
        if (a.Kind() != TFormatArg::fkText) RaiseFormatError(FFmt);
        std::string_view s = a.Text();
        if (d.Precision >= 0 && s.size() > static_cast<size_t>(d.Precision)) s = s.substr(0, d.Precision);
        Pad(d, std::string(s));
        break;
      }
      case 'f':
      case 'g':
      case 'e':
      case 'n': {
        // An integer argument is converted to double. The comma expression raises for text while
        // still giving the conditional a double type.
        double v = a.Kind() == TFormatArg::fkFloat     ? a.Float()
                   : a.Kind() == TFormatArg::fkInteger ? static_cast<double>(a.Integer())
                                                       : (RaiseFormatError(FFmt), 0.0);
        Pad(d, FloatText(d, v));
        break;
      }
      case 'p': {
        if (a.Kind() != TFormatArg::fkInteger) RaiseFormatError(FFmt);
        Pad(d, IntToHex(static_cast<uint64_t>(a.Integer()), sizeof(void*) * 2));
        break;
      }
      default:
        RaiseFormatError(FFmt);
    }
  }

  static std::string FloatText(const TDirective& d, double v) {
    // 'g' defers to FloatToStr, with 15 digits unless a positive precision is given. 'n' is
    // written like 'f', and both 'f' and 'e' default to two decimals.
    if (d.Type == 'g') return FloatToStr(v, d.Precision > 0 ? d.Precision : 15);
    char buf[400];
    int precision = d.Precision >= 0 ? d.Precision : 2;
    std::snprintf(buf, sizeof buf, d.Type == 'e' ? "%.*E" : "%.*f", precision, v);
    std::string s = buf;
    for (char& c : s)
      if (c == '.') c = FormatSettings().DecimalSeparator;
    return s;
  }
};

// Builds a separate locale object for numbers and times, leaving the process locale untouched.
// When it cannot be made, the defaults '.' and ':' stand.
TFormatSettings ReadLocaleSettings() {
  TFormatSettings s;
  locale_t l = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!l) return s;
  const char* radix = nl_langinfo_l(RADIXCHAR, l);
  if (radix && radix[0] && !radix[1]) s.DecimalSeparator = radix[0];
  // The time separator is whatever stands between the hour and the minute in the time pattern.
  std::string_view pattern = nl_langinfo_l(T_FMT, l);
  size_t hour = pattern.find("%H");
  if (hour == std::string_view::npos) hour = pattern.find("%I");
  size_t minute = pattern.find("%M");
  // "%H:%M:%S" gives hour 0, minute 3 and separator ":", while "%H%M" gives an empty separator. A
  // pattern lacking either field, or with the minute first, keeps ':'.
  if (hour != std::string_view::npos && minute != std::string_view::npos && minute > hour + 2)
    s.TimeSeparator = std::string(pattern.substr(hour + 2, minute - hour - 2));
  else if (hour != std::string_view::npos && minute == hour + 2)
    s.TimeSeparator.clear();
  freelocale(l);
  return s;
}

std::optional<TFormatSettings>& SettingsSlot() {
  static std::optional<TFormatSettings> slot;
  return slot;
}

// Callers cast to unsigned char, so GBK bytes above 127 are never taken for blanks.
bool IsTrimmed(unsigned char c) { return c <= ' '; }

}  // namespace

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  return TFormatter(Fmt, Args).Run();
}

std::string Trim(std::string_view S) { return TrimLeft(TrimRight(S)); }

std::string TrimLeft(std::string_view S) {
  size_t i = 0;
  while (i < S.size() && IsTrimmed(static_cast<unsigned char>(S[i]))) ++i;
  return std::string(S.substr(i));
}

std::string TrimRight(std::string_view S) {
  size_t n = S.size();
  while (n > 0 && IsTrimmed(static_cast<unsigned char>(S[n - 1]))) --n;
  return std::string(S.substr(0, n));
}

std::string UpperCase(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string LowerCase(std::string_view S) {
  std::string r(S);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// When one text is a prefix of the other, the shorter sorts first: "ab" against "ABC" gives -1.
int CompareText(std::string_view s1, std::string_view s2) {
  size_t n = std::min(s1.size(), s2.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(s1[i]), b = static_cast<unsigned char>(s2[i]);
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return a < b ? -1 : 1;
  }
  return s1.size() == s2.size() ? 0 : (s1.size() < s2.size() ? -1 : 1);
}

bool SameText(std::string_view s1, std::string_view s2) { return CompareText(s1, s2) == 0; }

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

// The precision acts as a zero-fill count, so IntToHex(255, 4) gives "00FF".
std::string IntToHex(uint64_t Value, int digits) {
  return Format("%.*x", {digits, static_cast<long long>(Value)});
}

bool TryStrToInt(std::string_view S, int64_t& Value) {
  size_t i = 0;
  while (i < S.size() && S[i] == ' ') ++i;
  bool negative = false;
  // Leading spaces and one sign may come before the prefix, so "-$1F" is -31; trailing spaces
  // fail.
  if (i < S.size() && (S[i] == '-' || S[i] == '+')) negative = S[i++] == '-';
  int base = 10;
  if (i < S.size() && S[i] == '$') {
    base = 16;
    ++i;
  } else if (i < S.size() && (S[i] == 'x' || S[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < S.size() && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= S.size()) return false;
  uint64_t acc = 0;
  // The negative limit is one larger, so "-9223372036854775808" reaches 2^63 and negates back to
  // INT64_MIN.
  const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  for (; i < S.size(); ++i) {
    char c = S[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : 99;
    if (d >= base) return false;
    // acc*base+d stays within limit exactly when acc <= (limit-d)/base, so overflow is caught
    // before it can wrap.
    if (acc > (limit - d) / base) return false;
    acc = acc * base + d;
  }
  Value = negative ? static_cast<int64_t>(0 - acc) : static_cast<int64_t>(acc);
  return true;
}

int64_t StrToInt(std::string_view S) {
  int64_t v;
  if (!TryStrToInt(S, v)) throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
  return v;
}

const TFormatSettings& FormatSettings() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!SettingsSlot()) SettingsSlot() = ReadLocaleSettings();
  });
  return *SettingsSlot();
}

void SetFormatSettings(const TFormatSettings& settings) {
  // Calling FormatSettings first uses up the call_once, so a later first read cannot replace these
  // settings with the locale's.
  FormatSettings();
  SettingsSlot() = settings;
}

std::string FloatToStr(double Value, int precision) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*G", precision, Value);
  std::string s = buf;
  // %G writes "1E+20"; the general format writes the exponent with its sign and no padding zeros.
  size_t e = s.find('E');
  // "1E+020" or "1E+20" from %G both become "1E+20", and "1.5E-05" becomes "1.5E-5".
  if (e != std::string::npos) {
    std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
    char sign = exponent[0];
    exponent.erase(0, 1);
    while (exponent.size() > 1 && exponent[0] == '0') exponent.erase(0, 1);
    s = mantissa + "E" + (sign == '-' ? "-" : "+") + exponent;
  }
  for (char& c : s)
    if (c == '.') c = FormatSettings().DecimalSeparator;
  return s;
}

// -12345 splits into 1 and "2345", giving "-1.2345". 15000 gives 1 and "5000", trimmed to "1.5",
// and 10000 gives just "1".
std::string CurrToStr(int64_t tenThousandths) {
  bool negative = tenThousandths < 0;
  uint64_t m = negative ? 0 - static_cast<uint64_t>(tenThousandths) : static_cast<uint64_t>(tenThousandths);
  std::string s = std::to_string(m / 10000);
  std::string fraction = Format("%.4d", {static_cast<long long>(m % 10000)});
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) s += FormatSettings().DecimalSeparator + fraction;
  return negative ? "-" + s : s;
}

std::string ExpandFileName(std::string_view FileName) {
  if (FileName.empty()) return std::string();
  std::filesystem::path p(FileName);
  if (p.is_relative()) p = std::filesystem::path(GetCurrentDir()) / p;
  return p.lexically_normal().string();
}

std::string ExtractFilePath(std::string_view FileName) {
  size_t slash = FileName.rfind(PathDelim);
  return slash == std::string_view::npos ? std::string() : std::string(FileName.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view FileName) {
  size_t slash = FileName.rfind(PathDelim);
  return std::string(slash == std::string_view::npos ? FileName : FileName.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view FileName) {
  size_t dot = FileName.rfind('.');
  size_t slash = FileName.rfind(PathDelim);
  // A dot before the last delimiter belongs to a directory, so "/a.b/c" has no extension while
  // "/a/.bashrc" answers ".bashrc".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::string();
  return std::string(FileName.substr(dot));
}

std::string ChangeFileExt(std::string_view FileName, std::string_view extension) {
  std::string ext = ExtractFileExt(FileName);
  // The new extension is appended as given, so it must carry its own dot: ("a.txt", ".bak") gives
  // "a.bak".
  return std::string(FileName.substr(0, FileName.size() - ext.size())) + std::string(extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != PathDelim) r += PathDelim;
  return r;
}

std::string GetCurrentDir() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

bool FileExists(std::string_view FileName) {
  struct stat st;
  return !FileName.empty() && stat(std::string(FileName).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
  struct stat st;
  return !path.empty() && stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(std::string_view FileName) { return unlink(std::string(FileName).c_str()) == 0; }

std::string ProgramFileName() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string SysErrorMessage(int errorCode) { return std::strerror(errorCode); }
