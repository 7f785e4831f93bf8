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

class TFormatter {
public:
  TFormatter(std::string_view Fmt, std::initializer_list<TFormatArg> Args)
      : FFmt(Fmt), FArgs(Args.begin()), FArgCount(Args.size()) {}

  std::string Run() {
    for (size_t I = 0; I < FFmt.size();) {
      char C = FFmt[I];
      if (C != '%') {
        FOut += C;
        ++I;
      } else if (I + 1 < FFmt.size() && FFmt[I + 1] == '%') {
        FOut += '%';
        I += 2;
      } else {
        I = Directive(I + 1);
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

  const TFormatArg& NextArg() {
    if (FNextArg >= FArgCount) RaiseFormatError(FFmt);
    return FArgs[FNextArg++];
  }

  // Reads digits or '*' at Pos; answers -1 when there are none.
  int ReadNumber(size_t& Pos) {
    if (Pos < FFmt.size() && FFmt[Pos] == '*') {
      ++Pos;
      const TFormatArg& A = NextArg();
      if (A.Kind() != TFormatArg::fkInteger) RaiseFormatError(FFmt);
      return static_cast<int>(A.Integer());
    }
    int N = -1;
    while (Pos < FFmt.size() && FFmt[Pos] >= '0' && FFmt[Pos] <= '9') {
      N = (N < 0 ? 0 : N) * 10 + (FFmt[Pos] - '0');
      if (N > 100000) RaiseFormatError(FFmt);
      ++Pos;
    }
    return N;
  }

  size_t Directive(size_t Pos) {
    TDirective D;
    size_t Start = Pos;
    size_t ArgBeforeProbe = FNextArg;  // a '*' width read by the probe must not use up its argument
    int N = ReadNumber(Pos);
    if (N >= 0 && Pos < FFmt.size() && FFmt[Pos] == ':') {  // argument index
      FNextArg = static_cast<size_t>(N);
      ++Pos;
    } else {
      Pos = Start;
      FNextArg = ArgBeforeProbe;
    }
    if (Pos < FFmt.size() && FFmt[Pos] == '-') {
      D.LeftJustify = true;
      ++Pos;
    }
    D.Width = ReadNumber(Pos);
    if (Pos < FFmt.size() && FFmt[Pos] == '.') {
      ++Pos;
      D.Precision = ReadNumber(Pos);
      if (D.Precision < 0) D.Precision = 0;
    }
    if (Pos >= FFmt.size()) RaiseFormatError(FFmt);
    D.Type = static_cast<char>(FFmt[Pos] | 0x20);
    Emit(D, NextArg());
    return Pos + 1;
  }

  void Pad(const TDirective& D, std::string Body) {
    size_t Width = D.Width > 0 ? static_cast<size_t>(D.Width) : 0;
    if (Body.size() < Width) {
      std::string Fill(Width - Body.size(), ' ');
      Body = D.LeftJustify ? Body + Fill : Fill + Body;
    }
    FOut += Body;
  }

  static std::string Digits(uint64_t Value, int Base) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string S;
    do {
      S.insert(S.begin(), Hex[Value % Base]);
      Value /= Base;
    } while (Value);
    return S;
  }

  void Emit(const TDirective& D, const TFormatArg& A) {
    switch (D.Type) {
      case 'd':
      case 'u':
      case 'x': {
        if (A.Kind() != TFormatArg::fkInteger) RaiseFormatError(FFmt);
        int64_t V = A.Integer();
        bool Negative = D.Type == 'd' && V < 0;
        uint64_t Magnitude = Negative ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V);
        if (D.Type == 'u') Magnitude = static_cast<uint32_t>(V);
        std::string S = Digits(Magnitude, D.Type == 'x' ? 16 : 10);
        if (D.Precision > 0 && S.size() < static_cast<size_t>(D.Precision))
          S.insert(0, static_cast<size_t>(D.Precision) - S.size(), '0');
        Pad(D, Negative ? "-" + S : S);
        break;
      }
      case 's': {
        if (A.Kind() != TFormatArg::fkText) RaiseFormatError(FFmt);
        std::string_view S = A.Text();
        if (D.Precision >= 0 && S.size() > static_cast<size_t>(D.Precision)) S = S.substr(0, D.Precision);
        Pad(D, std::string(S));
        break;
      }
      case 'f':
      case 'g':
      case 'e':
      case 'n': {
        double V = A.Kind() == TFormatArg::fkFloat     ? A.Float()
                   : A.Kind() == TFormatArg::fkInteger ? static_cast<double>(A.Integer())
                                                       : (RaiseFormatError(FFmt), 0.0);
        Pad(D, FloatText(D, V));
        break;
      }
      case 'p': {
        if (A.Kind() != TFormatArg::fkInteger) RaiseFormatError(FFmt);
        Pad(D, IntToHex(static_cast<uint64_t>(A.Integer()), sizeof(void*) * 2));
        break;
      }
      default:
        RaiseFormatError(FFmt);
    }
  }

  static std::string FloatText(const TDirective& D, double V) {
    if (D.Type == 'g') return FloatToStr(V, D.Precision > 0 ? D.Precision : 15);
    char Buf[400];
    int Precision = D.Precision >= 0 ? D.Precision : 2;
    std::snprintf(Buf, sizeof Buf, D.Type == 'e' ? "%.*E" : "%.*f", Precision, V);
    std::string S = Buf;
    for (char& C : S)
      if (C == '.') C = FormatSettings().DecimalSeparator;
    return S;
  }
};

TFormatSettings ReadLocaleSettings() {
  TFormatSettings S;
  locale_t L = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!L) return S;
  const char* Radix = nl_langinfo_l(RADIXCHAR, L);
  if (Radix && Radix[0] && !Radix[1]) S.DecimalSeparator = Radix[0];
  // The time separator is whatever stands between the hour and the minute in the time pattern.
  std::string_view Pattern = nl_langinfo_l(T_FMT, L);
  size_t Hour = Pattern.find("%H");
  if (Hour == std::string_view::npos) Hour = Pattern.find("%I");
  size_t Minute = Pattern.find("%M");
  if (Hour != std::string_view::npos && Minute != std::string_view::npos && Minute > Hour + 2)
    S.TimeSeparator = std::string(Pattern.substr(Hour + 2, Minute - Hour - 2));
  else if (Hour != std::string_view::npos && Minute == Hour + 2)
    S.TimeSeparator.clear();
  freelocale(L);
  return S;
}

std::optional<TFormatSettings>& SettingsSlot() {
  static std::optional<TFormatSettings> Slot;
  return Slot;
}

bool IsTrimmed(unsigned char C) { return C <= ' '; }

}  // namespace

std::string Format(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  return TFormatter(Fmt, Args).Run();
}

std::string Trim(std::string_view S) { return TrimLeft(TrimRight(S)); }

std::string TrimLeft(std::string_view S) {
  size_t I = 0;
  while (I < S.size() && IsTrimmed(static_cast<unsigned char>(S[I]))) ++I;
  return std::string(S.substr(I));
}

std::string TrimRight(std::string_view S) {
  size_t N = S.size();
  while (N > 0 && IsTrimmed(static_cast<unsigned char>(S[N - 1]))) --N;
  return std::string(S.substr(0, N));
}

std::string UpperCase(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
  return R;
}

std::string LowerCase(std::string_view S) {
  std::string R(S);
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
  return R;
}

int CompareText(std::string_view S1, std::string_view S2) {
  size_t N = std::min(S1.size(), S2.size());
  for (size_t I = 0; I < N; ++I) {
    unsigned char A = static_cast<unsigned char>(S1[I]), B = static_cast<unsigned char>(S2[I]);
    if (A >= 'a' && A <= 'z') A -= 32;
    if (B >= 'a' && B <= 'z') B -= 32;
    if (A != B) return A < B ? -1 : 1;
  }
  return S1.size() == S2.size() ? 0 : (S1.size() < S2.size() ? -1 : 1);
}

bool SameText(std::string_view S1, std::string_view S2) { return CompareText(S1, S2) == 0; }

std::string IntToStr(int64_t Value) { return std::to_string(Value); }

std::string IntToHex(uint64_t Value, int Digits) {
  return Format("%.*x", {Digits, static_cast<long long>(Value)});
}

bool TryStrToInt(std::string_view S, int64_t& Value) {
  size_t I = 0;
  while (I < S.size() && S[I] == ' ') ++I;
  bool Negative = false;
  if (I < S.size() && (S[I] == '-' || S[I] == '+')) Negative = S[I++] == '-';
  int Base = 10;
  if (I < S.size() && S[I] == '$') {
    Base = 16;
    ++I;
  } else if (I < S.size() && (S[I] == 'x' || S[I] == 'X')) {
    Base = 16;
    ++I;
  } else if (I + 1 < S.size() && S[I] == '0' && (S[I + 1] == 'x' || S[I + 1] == 'X')) {
    Base = 16;
    I += 2;
  }
  if (I >= S.size()) return false;
  uint64_t Acc = 0;
  const uint64_t Limit = Negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  for (; I < S.size(); ++I) {
    char C = S[I];
    int D = C >= '0' && C <= '9'   ? C - '0'
            : C >= 'a' && C <= 'f' ? C - 'a' + 10
            : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                   : 99;
    if (D >= Base) return false;
    if (Acc > (Limit - D) / Base) return false;
    Acc = Acc * Base + D;
  }
  Value = Negative ? static_cast<int64_t>(0 - Acc) : static_cast<int64_t>(Acc);
  return true;
}

int64_t StrToInt(std::string_view S) {
  int64_t V;
  if (!TryStrToInt(S, V)) throw EConvertError("'" + std::string(S) + "' is not a valid integer value");
  return V;
}

const TFormatSettings& FormatSettings() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    if (!SettingsSlot()) SettingsSlot() = ReadLocaleSettings();
  });
  return *SettingsSlot();
}

void SetFormatSettings(const TFormatSettings& Settings) {
  FormatSettings();
  SettingsSlot() = Settings;
}

std::string FloatToStr(double Value, int Precision) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.*G", Precision, Value);
  std::string S = Buf;
  // %G writes "1E+20"; the general format writes the exponent with its sign and no padding zeros.
  size_t E = S.find('E');
  if (E != std::string::npos) {
    std::string Mantissa = S.substr(0, E), Exponent = S.substr(E + 1);
    char Sign = Exponent[0];
    Exponent.erase(0, 1);
    while (Exponent.size() > 1 && Exponent[0] == '0') Exponent.erase(0, 1);
    S = Mantissa + "E" + (Sign == '-' ? "-" : "+") + Exponent;
  }
  for (char& C : S)
    if (C == '.') C = FormatSettings().DecimalSeparator;
  return S;
}

std::string CurrToStr(int64_t TenThousandths) {
  bool Negative = TenThousandths < 0;
  uint64_t M = Negative ? 0 - static_cast<uint64_t>(TenThousandths) : static_cast<uint64_t>(TenThousandths);
  std::string S = std::to_string(M / 10000);
  std::string Fraction = Format("%.4d", {static_cast<long long>(M % 10000)});
  while (!Fraction.empty() && Fraction.back() == '0') Fraction.pop_back();
  if (!Fraction.empty()) S += FormatSettings().DecimalSeparator + Fraction;
  return Negative ? "-" + S : S;
}

std::string ExpandFileName(std::string_view FileName) {
  if (FileName.empty()) return std::string();
  std::filesystem::path P(FileName);
  if (P.is_relative()) P = std::filesystem::path(GetCurrentDir()) / P;
  return P.lexically_normal().string();
}

std::string ExtractFilePath(std::string_view FileName) {
  size_t Slash = FileName.rfind(PathDelim);
  return Slash == std::string_view::npos ? std::string() : std::string(FileName.substr(0, Slash + 1));
}

std::string ExtractFileName(std::string_view FileName) {
  size_t Slash = FileName.rfind(PathDelim);
  return std::string(Slash == std::string_view::npos ? FileName : FileName.substr(Slash + 1));
}

std::string ExtractFileExt(std::string_view FileName) {
  size_t Dot = FileName.rfind('.');
  size_t Slash = FileName.rfind(PathDelim);
  if (Dot == std::string_view::npos || (Slash != std::string_view::npos && Dot < Slash)) return std::string();
  return std::string(FileName.substr(Dot));
}

std::string ChangeFileExt(std::string_view FileName, std::string_view Extension) {
  std::string Ext = ExtractFileExt(FileName);
  return std::string(FileName.substr(0, FileName.size() - Ext.size())) + std::string(Extension);
}

std::string IncludeTrailingPathDelimiter(std::string_view Path) {
  std::string R(Path);
  if (R.empty() || R.back() != PathDelim) R += PathDelim;
  return R;
}

std::string GetCurrentDir() {
  std::error_code Ec;
  std::filesystem::path P = std::filesystem::current_path(Ec);
  return Ec ? std::string() : P.string();
}

bool FileExists(std::string_view FileName) {
  struct stat St;
  return !FileName.empty() && stat(std::string(FileName).c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(std::string_view Path) {
  struct stat St;
  return !Path.empty() && stat(std::string(Path).c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

bool DeleteFile(std::string_view FileName) { return unlink(std::string(FileName).c_str()) == 0; }

std::string ProgramFileName() {
  std::error_code Ec;
  std::filesystem::path P = std::filesystem::read_symlink("/proc/self/exe", Ec);
  return Ec ? std::string() : P.string();
}

std::string SysErrorMessage(int ErrorCode) { return std::strerror(ErrorCode); }
