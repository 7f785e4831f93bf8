#pragma once
// The system's ANSI code page is GBK (code page 936). Conversion uses iconv's GB18030, which
// agrees with GBK on every GBK character and loses none of the rest. Nothing is ever dropped or
// replaced: a byte sequence that cannot be converted is reported with its offset.

#include <string>
#include <string_view>

#include "SysUtils.h"

// A text that could not be converted; Offset is the byte offset of the first bad sequence in
// the input.
class ECodePageError : public Exception {
public:
  ECodePageError(std::string Message, size_t offset) : Exception(std::move(Message)), FOffset(offset) {}
  size_t Offset() const noexcept { return FOffset; }

private:
  size_t FOffset;
};

// True for the first byte of a double-byte character of code page 936 (0x81 to 0xFE).
constexpr bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

// Conversions between the ANSI code page and UTF-8. The Try forms answer false and the offset
// of the first bad byte; the others raise ECodePageError.
bool TryAnsiToUtf8(std::string_view ansi, std::string& utf8, size_t* badOffset = nullptr);
bool TryUtf8ToAnsi(std::string_view utf8, std::string& ansi, size_t* badOffset = nullptr);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

// Every source is UTF-8 and compiled to UTF-8; a text that the program hands on as ANSI (GBK) is
// written "中文"_gbk, which converts it here and nowhere else.
inline std::string operator""_gbk(const char* utf8, size_t Size) { return Utf8ToAnsi(std::string_view(utf8, Size)); }

// The ANSI text as wide characters (UTF-32), for comparisons under the user's locale. On
// failure wide holds the characters of the bytes before badOffset.
bool TryAnsiToWide(std::string_view ansi, std::wstring& wide, size_t* badOffset = nullptr);
