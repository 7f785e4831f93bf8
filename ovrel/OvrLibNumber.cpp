/*
 * Implements the methods of char, int and float values and the static functions and properties of
 * their namespaces. A method finds its own value in Args[0] and reads it there, directly or
 * through TCall's Self. The char tests turn the character's GBK code back into bytes and decode
 * those to Unicode before asking ICU. Text output is padded with zeros or given a fixed number of
 * decimals, with both the width and the number of decimals limited by MaxDigits. The parse
 * functions first turn their argument into a string, then convert it through TCall's As, or
 * through ParseInBase when a base is given.
 */
#include "OvrLibNumber.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <unicode/uchar.h>

#include "OvrGbk.h"
#include "OvrLibCall.h"
#include "OvrLibString.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

// Limits padding widths and decimal counts, so one call cannot ask for an unbounded text.
constexpr int MaxDigits = 1000;

// ---- char: a character of GBK text, one, two or four bytes; its code is its bytes read as one
// number ('中' is 0xD6D0). Letters and digits are decided by the character's Unicode general
// category (ICU's): a letter is one of category L, which takes in Chinese characters, kana and
// full-width Latin letters; a digit is one of category Nd, which takes in the full-width digits.
// The letter-case methods know only the ASCII letters, as the string methods do.

uint32_t Code(const TValue* Args) { return static_cast<uint32_t>(Args[0].FInt); }
bool IsUpper(uint32_t c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(uint32_t c) { return c >= 'a' && c <= 'z'; }

// The Unicode of the character, -1 for a byte that is no character.
int32_t UnicodeOf(uint32_t Code) {
  std::string bytes;
  // Rebuilds the character's one, two or four bytes from its code so that the GBK decoder can read
  // them.
  AppendGbkChar(bytes, Code);
  return GbkToUnicode(bytes);
}

TValue CharCode(TVm&, TValue* Args, int) { return MakeInt(Code(Args)); }
TValue CharIsDigit(TVm&, TValue* Args, int) {
  int32_t unicode = UnicodeOf(Code(Args));
  // The -1 check comes first so that ICU is never asked about a byte that is no character.
  return MakeBool(unicode >= 0 && u_isdigit(unicode));
}
TValue CharIsLetter(TVm&, TValue* Args, int) {
  int32_t unicode = UnicodeOf(Code(Args));
  return MakeBool(unicode >= 0 && u_isalpha(unicode));
}
TValue CharIsUpper(TVm&, TValue* Args, int) { return MakeBool(IsUpper(Code(Args))); }
TValue CharIsLower(TVm&, TValue* Args, int) { return MakeBool(IsLower(Code(Args))); }

TValue CharIsSpace(TVm&, TValue* Args, int) {
  uint32_t c = Code(Args);
  // '\t' through '\r' takes in tab, line feed, vertical tab, form feed and carriage return; only
  // these ASCII blanks count, not the full-width space.
  return MakeBool(c == ' ' || (c >= '\t' && c <= '\r'));
}

TValue CharUpper(TVm&, TValue* Args, int) {
  uint32_t c = Code(Args);
  // 'q' is 0x71, and 0x71 - 0x61 + 0x41 = 0x51 is 'Q'; codes of two-byte characters are above 255
  // and never match.
  return MakeChar(IsLower(c) ? c - 'a' + 'A' : c);
}

TValue CharLower(TVm&, TValue* Args, int) {
  uint32_t c = Code(Args);
  return MakeChar(IsUpper(c) ? c - 'A' + 'a' : c);
}

TValue CharFromCode(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "fromCode", false);
  int64_t code = call.Int(0, "code");
  // The range is checked on the int64 before it is narrowed to uint32, so a negative or oversized
  // code fails instead of wrapping.
  if (!IsGbkCharCode(code)) call.Fail(ecValue, "code " + std::to_string(code) + " is no character");
  return MakeChar(static_cast<uint32_t>(code));
}

const TBuiltinMember CharMembers[] = {
    {"code", "int code()", "字符的编码：单字节字符为 0 到 255，双字节字符为两个字节合成的数（如 '中' 为 0xD6D0）", CharCode, 0, 0},
    {"isDigit", "bool isDigit()", "是否为数字：0 到 9，以及全角数字等 Unicode 十进制数字", CharIsDigit, 0, 0},
    {"isLetter", "bool isLetter()", "是否为字母：英文字母、汉字、假名、全角字母等 Unicode 字母", CharIsLetter, 0, 0},
    {"isSpace", "bool isSpace()", "是否为空格、制表符或换行等空白字符", CharIsSpace, 0, 0},
    {"isUpper", "bool isUpper()", "是否为大写英文字母", CharIsUpper, 0, 0},
    {"isLower", "bool isLower()", "是否为小写英文字母", CharIsLower, 0, 0},
    {"upper", "char upper()", "转换为大写字母；其他字符不变", CharUpper, 0, 0},
    {"lower", "char lower()", "转换为小写字母；其他字符不变", CharLower, 0, 0},
    {"fromCode", "char fromCode(int code)", "编码为 code 的字符，如 char::fromCode(65) 为 'A'，char::fromCode(0xD6D0) 为 '中'", CharFromCode, 1, 1, mkStatic},
};

// ---- int

int64_t Digits(const TCall& call, int i, const char* param) {
  int64_t digits = call.Int(i, param);
  // For example, hex(1001) or format(-1) fails here.
  if (digits < 0 || digits > MaxDigits)
    call.Fail(ecValue, std::string(param) + " " + std::to_string(digits) + " is not from 0 to " + std::to_string(MaxDigits));
  return digits;
}

std::string Padded(std::string digits, int64_t width) {
  // Pads only when the text is shorter; a width of 0 leaves it as it is, and "1F" with width 4
  // becomes "001F".
  if (static_cast<int64_t>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return digits;
}

// Negative numbers show their 64-bit two's complement, as a machine word does.
TValue IntHex(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "hex", true);
  // 16 hex digits and the terminating zero fit in 24 bytes; -1 gives FFFFFFFFFFFFFFFF.
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "%llX", static_cast<unsigned long long>(call.Self().FInt));
  // Without the argument the width is 0, so no zeros are added.
  return call.String(Padded(buffer, call.Has(0) ? Digits(call, 0, "digits") : 0));
}

TValue IntFormat(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "format", true);
  int64_t value = call.Self().FInt;
  // The magnitude is formed in unsigned arithmetic because negating the least int64 would
  // overflow; it gives 9223372036854775808.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The sign is left out of the padding, so -5 with width 3 pads "5" to "005" and then becomes
  // "-005".
  std::string text = Padded(std::to_string(magnitude), Digits(call, 0, "width"));
  return call.String(value < 0 ? "-" + text : text);
}

TValue IntToChar(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "toChar", true);
  return call.As(call.Self(), tcChar);
}

// Ints beyond 2^53 round to the nearest double.
TValue IntToFloat(TVm&, TValue* Args, int) { return MakeFloat(static_cast<double>(Args[0].FInt)); }

TValue IntParse(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "parse", false);
  // A value that is not a string is first turned into its text, so parse also takes other values.
  TValue text = ToStringValue(vm.Heap(), call.Arg(0));
  // Without a base the conversion is left entirely to As.
  if (!call.Has(1)) return call.As(text, tcInt);
  return MakeInt(ParseInBase(call, StrView(text), call.Int(1, "base")));
}

TValue IntMax(TVm&, TValue*, int) { return MakeInt(std::numeric_limits<int64_t>::max()); }
TValue IntMin(TVm&, TValue*, int) { return MakeInt(std::numeric_limits<int64_t>::min()); }

const TBuiltinMember IntMembers[] = {
    {"hex", "string hex([int digits])", "十六进制文本（大写），不足 digits 位时前面补 0；负数按 64 位补码", IntHex, 0, 1},
    {"format", "string format(int width)", "十进制文本，数字不足 width 位时前面补 0；负数的负号写在补足的数字之前，如 (-5).format(3) 得 \"-005\"", IntFormat, 1, 1},
    {"toChar", "char toChar()", "编码为该数（0 到 255）的字符", IntToChar, 0, 0},
    {"toFloat", "float toFloat()", "转换为浮点数", IntToFloat, 0, 0},
    {"parse", "int parse(string text[, int base])", "把文本解析为整数；给出 base（2 到 36）时按该进制", IntParse, 1, 2, mkStatic},
    {"max", "int max", "最大的整数 9223372036854775807", IntMax, 0, 0, mkProperty},
    {"min", "int min", "最小的整数 -9223372036854775808", IntMin, 0, 0, mkProperty},
};

// ---- float

TValue FloatFormat(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "format", true);
  double value = call.Self().FFloat;
  // nan and the infinities take FormatFloat's text, and the decimals argument is not even checked
  // for them.
  if (!std::isfinite(value)) return call.String(FormatFloat(value));
  int digits = static_cast<int>(Digits(call, 0, "decimals"));
  // The first snprintf, given no buffer, only measures: 3.14159 with 2 decimals gives size 4.
  int size = std::snprintf(nullptr, 0, "%.*f", digits, value);
  // One more byte holds the zero that snprintf writes; pop_back then removes it, leaving "3.14".
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", digits, value);
  text.pop_back();
  return call.String(text);
}

TValue FloatToInt(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "toInt", true);
  return call.As(call.Self(), tcInt);
}

TValue FloatIsNan(TVm&, TValue* Args, int) { return MakeBool(std::isnan(Args[0].FFloat)); }
TValue FloatIsInfinite(TVm&, TValue* Args, int) { return MakeBool(std::isinf(Args[0].FFloat)); }

TValue FloatParse(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "parse", false);
  TValue text = ToStringValue(vm.Heap(), call.Arg(0));
  return call.As(text, tcFloat);
}

const TBuiltinMember FloatMembers[] = {
    {"format", "string format(int decimals)", "保留 decimals 位小数的文本（就近舍入，恰在正中时取偶数，如 2.5 得 2）", FloatFormat, 1, 1},
    {"toInt", "int toInt()", "向零取整为整数；超出整数范围时出错", FloatToInt, 0, 0},
    {"isNan", "bool isNan()", "是否为非数（nan）", FloatIsNan, 0, 0},
    {"isInfinite", "bool isInfinite()", "是否为正负无穷大", FloatIsInfinite, 0, 0},
    {"parse", "float parse(string text)", "把文本解析为浮点数", FloatParse, 1, 1, mkStatic},
};

}  // namespace

// Each class is bound to its value type, so its methods are found on values of that type.
const TBuiltinClass CharClass = {"char", "字符（一个字节，或一个 GBK 双字节字符）的方法", vtChar, false, CharMembers, CountOf(CharMembers)};
const TBuiltinClass IntClass = {"int", "整数（64 位）的方法和常量", vtInt, false, IntMembers, CountOf(IntMembers)};
const TBuiltinClass FloatClass = {"float", "浮点数（双精度）的方法", vtFloat, false, FloatMembers, CountOf(FloatMembers)};

}  // namespace Ovrel
