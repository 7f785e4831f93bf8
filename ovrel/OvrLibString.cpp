/*
 * Implements the methods of string values. Each method builds a TCall with a self value, reads
 * self as bytes, and answers a new string or number. Most methods count bytes. The char methods
 * instead walk GBK characters with GbkCharLength, so their indexes count characters. AddLines,
 * ParseInBase and FormatValues are exported for reuse. FormatValues scans a pattern, ReadDirective
 * parses each "%" directive, and FormatOne renders it, either through snprintf or through Field
 * for %s and %c.
 */
#include "OvrLibString.h"

#include <charconv>
#include <cstdio>
#include <memory>

#include "CodePage.h"
#include "OvrGbk.h"
#include "OvrLibCall.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

// Every byte up to space counts as blank, which covers control characters. Bytes of 0x80 and above
// are never blank, so double-byte characters are never trimmed.
constexpr bool IsBlank(unsigned char c) { return c <= ' '; }

// Changes the ASCII letters between from and from + 25 by delta, stepping over double-byte
// characters, whose second byte may look like a letter.
std::string ChangeCase(std::string_view Text, char from, int delta) {
  std::string out(Text);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // A lead byte with a byte after it skips the pair, so the trail byte of a double-byte
    // character is never case-changed. A lead byte at the very end is checked alone.
    if (IsLeadByte(c) && i + 1 < out.size()) {
      ++i;
      continue;
    }
    // The range is from to from + 25, that is 'a' to 'z' or 'A' to 'Z'. For upper, delta is 'A' -
    // 'a' = -32.
    if (c >= static_cast<unsigned char>(from) && c <= static_cast<unsigned char>(from + 25))
      out[i] = static_cast<char>(c + delta);
  }
  return out;
}

std::string_view TrimView(std::string_view Text, bool left, bool right) {
  while (left && !Text.empty() && IsBlank(static_cast<unsigned char>(Text.front()))) Text.remove_prefix(1);
  while (right && !Text.empty() && IsBlank(static_cast<unsigned char>(Text.back()))) Text.remove_suffix(1);
  return Text;
}

std::string_view Self(const TCall& call) { return StrView(call.Self()); }

// Reads the byte length straight from the value, without building a TCall.
TValue StrLength(TVm&, TValue* Args, int) { return MakeInt(Args[0].FLen); }

TValue StrUpper(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "upper", true);
  return call.String(ChangeCase(Self(call), 'a', 'A' - 'a'));
}

TValue StrLower(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "lower", true);
  return call.String(ChangeCase(Self(call), 'A', 'a' - 'A'));
}

TValue StrTrim(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "trim", true);
  return call.String(TrimView(Self(call), true, true));
}

TValue StrTrimLeft(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "trimLeft", true);
  return call.String(TrimView(Self(call), true, false));
}

TValue StrTrimRight(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "trimRight", true);
  return call.String(TrimView(Self(call), false, true));
}

TValue StrSubstr(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "substr", true);
  std::string_view text = Self(call);
  int64_t start = call.Int(0, "start");
  call.CheckIndex(start, text.size(), "start");
  int64_t count = call.Has(1) ? call.Int(1, "count") : static_cast<int64_t>(text.size());
  if (count < 0) call.Fail(ecValue, "count " + std::to_string(count) + " is negative");
  // string_view::substr clamps the count to what is left: "hello".substr(3, 10) gives "lo". The
  // default count of text.size() therefore always reaches the end.
  return call.String(text.substr(static_cast<size_t>(start), static_cast<size_t>(count)));
}

// Turns npos into -1 for the script.
int64_t Position(size_t found) { return found == std::string_view::npos ? -1 : static_cast<int64_t>(found); }

TValue StrFind(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "find", true);
  std::string_view text = Self(call);
  std::string_view what = call.Str(0, "what");
  int64_t from = call.Has(1) ? call.Int(1, "from") : 0;
  call.CheckIndex(from, text.size(), "from");
  // An empty what is found at from itself, as string_view::find answers.
  return MakeInt(Position(text.find(what, static_cast<size_t>(from))));
}

TValue StrFindLast(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "findLast", true);
  return MakeInt(Position(Self(call).rfind(call.Str(0, "what"))));
}

TValue StrContains(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "contains", true);
  return MakeBool(Self(call).find(call.Str(0, "what")) != std::string_view::npos);
}

// Used by count, replace and split. Each of these resumes its search at the found position plus
// the needle's size, so an empty needle would never advance and the loop would not end.
std::string_view NonEmpty(const TCall& call, int i, const char* param) {
  std::string_view text = call.Str(i, param);
  if (text.empty()) call.Fail(ecValue, std::string(param) + " is empty");
  return text;
}

TValue StrCount(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "count", true);
  std::string_view text = Self(call);
  std::string_view what = NonEmpty(call, 0, "what");
  int64_t count = 0;
  // Matches do not overlap, because the next search starts past the previous match:
  // "aaaa".count("aa") is 2.
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + what.size())) ++count;
  return MakeInt(count);
}

TValue StrReplace(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "replace", true);
  std::string_view text = Self(call);
  std::string_view from = NonEmpty(call, 0, "from");
  std::string_view to = call.Str(1, "to");
  std::string out;
  size_t done = 0;
  // Searching always happens in the original text from done, so text inserted from to is never
  // searched again. "aXbX".replace("X", "--") gives "a--b--".
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, done)) {
    out.append(text, done, at - done).append(to);
    done = at + from.size();
    call.CheckLength(out.size());
  }
  out.append(text, done);
  return call.String(out);
}

// Parts that come again (the words of a text, the fields of a table) share one string: a
// small cache by hash remembers the last part of each hash slot. Strings never change once
// made, so sharing them is invisible to the script.
class TPartCache {
public:
  explicit TPartCache(const TCall& call) : FCall(call) {}
  TValue String(std::string_view part) {
    // Parts longer than 32 bytes are always made fresh and never shared.
    if (part.size() > MaxShared) return FCall.String(part);
    // Masking with Slots - 1 picks a slot only because Slots is a power of two (1024).
    TEntry& entry = FEntries[HashBytes(part) & (Slots - 1)];
    // The type test covers a slot still empty. On a hash collision the slot simply takes the newer
    // part, so an earlier equal part later gets a new string.
    if (entry.Value.FType != vtString || StrView(entry.Value) != part) entry.Value = FCall.String(part);
    return entry.Value;
  }

private:
  static constexpr size_t Slots = 1024;
  static constexpr size_t MaxShared = 32;
  struct TEntry {
    TValue Value;
  };
  const TCall& FCall;
  // 1024 entries are held inline, which is why StrSplit allocates the cache with make_unique.
  TEntry FEntries[Slots];
};

TValue StrSplit(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "split", true);
  std::string_view text = Self(call);
  std::string_view separator = NonEmpty(call, 0, "separator");
  TValue parts = call.StartList();
  size_t count = 1;
  // The first pass counts pieces so the list can be reserved. n separators make n + 1 pieces,
  // hence the start at 1: "a,b,c" gives 3.
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, at + separator.size())) ++count;
  call.Reserve(parts, count);
  auto cache = std::make_unique<TPartCache>(call);
  size_t start = 0;
  // This pass resumes from start, which is just past the previous separator, matching the first
  // pass's count.
  for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    call.Push(parts, cache->String(text.substr(start, at - start)));
    start = at + separator.size();
  }
  // The piece after the last separator is always pushed, so "a,".split(",") gives ["a", ""].
  call.Push(parts, cache->String(text.substr(start)));
  return parts;
}

TValue StrLines(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "lines", true);
  TValue lines = call.StartList();
  AddLines(call, lines, Self(call));
  return lines;
}

TValue StrStartsWith(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "startsWith", true);
  return MakeBool(Self(call).starts_with(call.Str(0, "prefix")));
}

TValue StrEndsWith(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "endsWith", true);
  return MakeBool(Self(call).ends_with(call.Str(0, "suffix")));
}

TValue StrRepeat(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "repeat", true);
  std::string_view text = Self(call);
  int64_t count = call.Int(0, "count");
  if (count < 0) call.Fail(ecValue, "count " + std::to_string(count) + " is negative");
  // If count exceeds MaxStringLength / size, the product would pass the limit or even overflow.
  // CheckLength is then handed a length one past the limit before anything is reserved. Empty text
  // skips the test, which also avoids dividing by zero.
  if (!text.empty() && static_cast<uint64_t>(count) > MaxStringLength / text.size()) call.CheckLength(MaxStringLength + 1);
  std::string out;
  out.reserve(text.size() * static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) out += text;
  return call.String(out);
}

TValue Pad(TVm& vm, TValue* Args, int argc, const char* Name, bool left) {
  TCall call(vm, Args, argc, Name, true);
  std::string_view text = Self(call);
  int64_t width = call.Int(0, "width");
  char fill = call.Has(1) ? static_cast<char>(call.Char(1, "fill")) : ' ';
  // A width no larger than the byte length returns self unchanged, and a negative width does the
  // same.
  if (width <= static_cast<int64_t>(text.size())) return call.Self();
  call.CheckLength(static_cast<uint64_t>(width));
  // "ab".padLeft(5, '*') makes three fill bytes and gives "***ab".
  std::string padding(static_cast<size_t>(width) - text.size(), fill);
  return call.String(left ? padding + std::string(text) : std::string(text) + padding);
}

TValue StrPadLeft(TVm& vm, TValue* Args, int argc) { return Pad(vm, Args, argc, "padLeft", true); }
TValue StrPadRight(TVm& vm, TValue* Args, int argc) { return Pad(vm, Args, argc, "padRight", false); }

bool TryParseInBase(std::string_view Text, int base, int64_t& Value) {
  // One leading sign is removed here. A second sign reaches from_chars on an unsigned value and
  // fails there, so "+-5" is refused.
  bool negative = !Text.empty() && Text[0] == '-';
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) Text.remove_prefix(1);
  uint64_t magnitude = 0;
  auto result = std::from_chars(Text.data(), Text.data() + Text.size(), magnitude, base);
  // Rejects an empty text (or a lone sign), a value too big for uint64, and any byte left after
  // the digits.
  if (Text.empty() || result.ec != std::errc() || result.ptr != Text.data() + Text.size()) return false;
  // The negative limit is one larger, so "-9223372036854775808" in base 10 is accepted.
  if (magnitude > (negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1)) return false;
  // The negation is done in unsigned arithmetic, so a magnitude of 2^63 wraps to exactly
  // INT64_MIN.
  Value = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
  return true;
}

TValue StrToInt(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "toInt", true);
  // Only an explicit base goes through ParseInBase; otherwise the general conversion to int
  // applies.
  if (call.Has(0)) return MakeInt(ParseInBase(call, Self(call), call.Int(0, "base")));
  return call.As(call.Self(), tcInt);
}

TValue StrToFloat(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "toFloat", true);
  return call.As(call.Self(), tcFloat);
}

TValue StrFormat(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "format", true);
  // Self is the pattern, and the values start at argument 0.
  return call.String(FormatValues(call, Self(call), 0));
}

// ---- by character

// Byte offset of the character with that index, the text's size for the index just past the
// last character, npos beyond that.
size_t CharOffset(std::string_view Text, int64_t Index) {
  // The loop ends once offset passes the text, so even a huge Index costs no more than the text's
  // length. For one ASCII letter followed by one double-byte character (3 bytes), index 1 gives 1,
  // index 2 gives 3, and index 3 gives npos.
  size_t offset = 0;
  for (int64_t i = 0; i < Index; ++i) {
    if (offset >= Text.size()) return std::string_view::npos;
    offset += GbkCharLength(Text.data() + offset, Text.size() - offset);
  }
  return offset;
}

[[noreturn]] void CharIndexFailure(const TCall& call, const char* param, int64_t Index, std::string_view Text) {
  size_t count = GbkCharCount(Text);
  call.Fail(ecIndexRange, std::string(param) + " " + std::to_string(Index) + " is out of range: the string has " +
                              std::to_string(count) + (count == 1 ? " character" : " characters"));
}

TValue StrChars(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "chars", true);
  std::string_view text = Self(call);
  TItems chars;
  // Each item is the code of one character, and the list size is checked after every character.
  for (size_t i = 0; i < text.size();) {
    size_t length = GbkCharLength(text.data() + i, text.size() - i);
    chars.push_back(MakeChar(GbkCharCode(text.substr(i, length))));
    call.CheckItems(chars.size());
    i += length;
  }
  return call.NewList(std::move(chars));
}

TValue StrCharCount(TVm&, TValue* Args, int) { return MakeInt(static_cast<int64_t>(GbkCharCount(StrView(Args[0])))); }

TValue StrCharAt(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "charAt", true);
  std::string_view text = Self(call);
  int64_t index = call.Int(0, "index");
  // A negative index is treated as out of range. Using >= also rejects the index just past the
  // last character, which CharOffset itself would allow.
  size_t offset = index < 0 ? std::string_view::npos : CharOffset(text, index);
  if (offset >= text.size()) CharIndexFailure(call, "index", index, text);
  return MakeChar(GbkCharCode(text.substr(offset, GbkCharLength(text.data() + offset, text.size() - offset))));
}

TValue StrCharSub(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "charSub", true);
  std::string_view text = Self(call);
  int64_t start = call.Int(0, "start");
  // Unlike charAt, start may equal the character count, which gives an empty string.
  size_t from = start < 0 ? std::string_view::npos : CharOffset(text, start);
  if (from == std::string_view::npos) CharIndexFailure(call, "start", start, text);
  if (!call.Has(1)) return call.String(text.substr(from));
  int64_t count = call.Int(1, "count");
  if (count < 0) call.Fail(ecValue, "count " + std::to_string(count) + " is negative");
  std::string_view rest = text.substr(from);
  // A count beyond the remaining characters makes CharOffset answer npos, and substr(0, npos) then
  // takes the rest.
  size_t to = CharOffset(rest, count);
  return call.String(rest.substr(0, to));
}

// ---- the "%" directives

constexpr int MaxFieldWidth = 1000;

struct TDirective {
  std::string Flags;
  // A width of 0 means none, and a precision of -1 means none.
  int Width = 0;
  int Precision = -1;
  char Conversion = 0;
};

int ReadNumber(std::string_view pattern, size_t& Pos) {
  int value = 0;
  while (Pos < pattern.size() && pattern[Pos] >= '0' && pattern[Pos] <= '9') {
    // Stops at MaxFieldWidth + 1 as soon as the value passes the limit, so a long run of digits
    // cannot overflow int. ReadDirective then rejects the directive.
    value = value * 10 + (pattern[Pos++] - '0');
    if (value > MaxFieldWidth) return MaxFieldWidth + 1;
  }
  return value;
}

// Reads the directive after the '%' at Pos - 1; false for one that is not understood.
bool ReadDirective(std::string_view pattern, size_t& Pos, TDirective& d) {
  // Flags may come in any order and may repeat.
  while (Pos < pattern.size() && std::string_view("-+ 0").find(pattern[Pos]) != std::string_view::npos)
    d.Flags += pattern[Pos++];
  d.Width = ReadNumber(pattern, Pos);
  if (Pos < pattern.size() && pattern[Pos] == '.') {
    ++Pos;
    d.Precision = ReadNumber(pattern, Pos);
  }
  // Fails when the pattern ends before the conversion letter, or when the width or precision
  // passes 1000.
  if (Pos >= pattern.size() || d.Width > MaxFieldWidth || d.Precision > MaxFieldWidth) return false;
  // The conversion is consumed even when it is not understood, so the error message quotes it.
  d.Conversion = pattern[Pos++];
  return std::string_view("dixXfeEgGsc").find(d.Conversion) != std::string_view::npos;
}

std::string Printf(const std::string& directive, auto Value) {
  // Room for a width and a precision of 1000 each, plus digits. %.1000f of 1e308 needs about 309 +
  // 1 + 1000 bytes, well inside 2400.
  char buffer[2 * MaxFieldWidth + 400];
  int n = std::snprintf(buffer, sizeof(buffer), directive.c_str(), Value);
  // n is the length snprintf wanted, so the result is clamped to what the buffer holds. A negative
  // n gives an empty string.
  return std::string(buffer, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof(buffer) - 1) : 0);
}

std::string Field(const TDirective& d, std::string_view Text) {
  if (d.Precision >= 0 && Text.size() > static_cast<size_t>(d.Precision)) Text = Text.substr(0, d.Precision);
  if (Text.size() >= static_cast<size_t>(d.Width)) return std::string(Text);
  std::string padding(static_cast<size_t>(d.Width) - Text.size(), ' ');
  // Only the '-' flag matters here. Other flags have no effect on %s and %c, which pad with
  // spaces.
  return d.Flags.find('-') != std::string::npos ? std::string(Text) + padding : padding + std::string(Text);
}

std::string FormatOne(const TCall& call, const TDirective& d, int i) {
  std::string directive = "%";
  directive += d.Flags;
  if (d.Width) directive += std::to_string(d.Width);
  if (d.Precision >= 0) directive.append(".").append(std::to_string(d.Precision));
  switch (d.Conversion) {
    case 'd': case 'i': return Printf(directive + "lld", static_cast<long long>(call.Int(i, "values")));
    case 'x': case 'X':
      // Passing the value as unsigned long long prints a negative number in two's complement: -1
      // with %x gives ffffffffffffffff.
      return Printf(directive + "ll" + d.Conversion, static_cast<unsigned long long>(call.Int(i, "values")));
    // Any value is accepted for %s. Its text is capped at the smaller of the heap's room and
    // MaxStringLength.
    case 's': return Field(d, TextOf(call.Arg(i), std::min<size_t>(call.Heap().Room(), MaxStringLength)));
    case 'c': {
      std::string bytes;
      AppendGbkChar(bytes, call.CharCode(i, "values"));
      // %c always ignores a precision.
      return Field(TDirective{d.Flags, d.Width, -1, 'c'}, bytes);
    }
    // Reached only for f, e, E, g and G, because ReadDirective accepts no other letters.
    default: return Printf(directive + d.Conversion, call.Float(i, "values"));
  }
}

const TBuiltinMember Members[] = {
    {"length", "int length()", "字符串的长度（字节数）", StrLength, 0, 0},
    {"upper", "string upper()", "把英文字母转换为大写，汉字不变", StrUpper, 0, 0},
    {"lower", "string lower()", "把英文字母转换为小写，汉字不变", StrLower, 0, 0},
    {"trim", "string trim()", "去掉首尾的空白和控制字符", StrTrim, 0, 0},
    {"trimLeft", "string trimLeft()", "去掉开头的空白和控制字符", StrTrimLeft, 0, 0},
    {"trimRight", "string trimRight()", "去掉末尾的空白和控制字符", StrTrimRight, 0, 0},
    {"substr", "string substr(int start[, int count])", "从 start 开始取 count 个字节的子串，省略 count 时取到末尾", StrSubstr, 1, 2},
    {"find", "int find(string what[, int from])", "从 from 开始查找子串，返回位置，找不到时返回 -1", StrFind, 1, 2},
    {"findLast", "int findLast(string what)", "查找子串最后一次出现的位置，找不到时返回 -1", StrFindLast, 1, 1},
    {"contains", "bool contains(string what)", "是否包含子串", StrContains, 1, 1},
    {"count", "int count(string what)", "子串不重叠地出现的次数", StrCount, 1, 1},
    {"replace", "string replace(string from, string to)", "把所有的子串 from 替换为 to", StrReplace, 2, 2},
    {"split", "list split(string separator)", "按分隔符拆分为字符串列表", StrSplit, 1, 1},
    {"lines", "list lines()", "按行拆分（CR、LF 或 CR LF 结束一行）为字符串列表", StrLines, 0, 0},
    {"startsWith", "bool startsWith(string prefix)", "是否以 prefix 开头", StrStartsWith, 1, 1},
    {"endsWith", "bool endsWith(string suffix)", "是否以 suffix 结尾", StrEndsWith, 1, 1},
    {"repeat", "string repeat(int count)", "把字符串重复 count 次", StrRepeat, 1, 1},
    {"padLeft", "string padLeft(int width[, char fill])", "在左边用 fill（默认空格）补足到 width 个字节", StrPadLeft, 1, 2},
    {"padRight", "string padRight(int width[, char fill])", "在右边用 fill（默认空格）补足到 width 个字节", StrPadRight, 1, 2},
    {"toInt", "int toInt([int base])", "转换为整数；给出 base（2 到 36）时按该进制解析", StrToInt, 0, 1},
    {"toFloat", "float toFloat()", "转换为浮点数", StrToFloat, 0, 0},
    {"chars", "list chars()", "字符组成的列表：一个汉字等双字节字符是一项", StrChars, 0, 0},
    {"charCount", "int charCount()", "字符的个数：一个汉字等双字节字符算一个", StrCharCount, 0, 0},
    {"charAt", "char charAt(int index)", "第 index 个字符（从 0 起按字符计数）", StrCharAt, 1, 1},
    {"charSub", "string charSub(int start[, int count])", "从第 start 个字符开始取 count 个字符的子串（按字符计数），省略 count 时取到末尾",
     StrCharSub, 1, 2},
    {"format", "string format(variant... values)", "按格式 %d %x %f %e %g %s %c 填入各个值，如 \"%5.2f\"；标志、宽度、精度和 %% 见手册“字符串格式 format 的指令”", StrFormat, 0, -1},
};

}  // namespace

void AddLines(const TCall& call, const TValue& list, std::string_view Text) {
  size_t start = 0;
  while (start < Text.size()) {
    // CR and LF both end a line. A CR directly followed by LF is consumed as one break on the next
    // line.
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    call.Push(list, call.String(Text.substr(start, end - start)));
    // "a\r\nb\n" gives ["a", "b"] and "a\n\nb" gives ["a", "", "b"]. A break at the very end makes
    // start reach the size, so no empty last line is added. Empty text adds nothing.
    start = end + (Text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
}

int64_t ParseInBase(const TCall& call, std::string_view Text, int64_t base) {
  // The base is checked before any parsing, so a bad base is reported even for a valid number.
  if (base < 2 || base > 36) call.Fail(ecValue, "base " + std::to_string(base) + " is not from 2 to 36");
  int64_t value = 0;
  if (!TryParseInBase(Text, static_cast<int>(base), value))
    call.Fail(ecConvert, "\"" + Printable(Text, 30) + "\" is no integer in base " + std::to_string(base));
  return value;
}

std::string FormatValues(const TCall& call, std::string_view pattern, int first) {
  std::string out;
  int next = first;
  for (size_t pos = 0; pos < pattern.size();) {
    size_t percent = pattern.find('%', pos);
    // When no '%' is left, the count npos - pos still takes the rest of the pattern.
    out.append(pattern.substr(pos, percent - pos));
    if (percent == std::string_view::npos) break;
    pos = percent + 1;
    // "%%" writes one '%' and uses no value.
    if (pos < pattern.size() && pattern[pos] == '%') {
      out += '%';
      ++pos;
      continue;
    }
    TDirective directive;
    // The error reports the byte offset of the '%' that starts the bad directive.
    if (!ReadDirective(pattern, pos, directive))
      call.Fail(ecValue, "bad directive \"" + Printable(pattern.substr(percent, pos - percent), 20) + "\" at " +
                             std::to_string(percent));
    if (!call.Has(next)) call.Fail(ecValue, "the pattern needs more values than the " + std::to_string(next - first) + " given");
    // Values are used strictly in order: directive k takes argument first + k.
    out += FormatOne(call, directive, next++);
    // The output length is checked after each directive.
    call.CheckLength(out.size());
  }
  // Extra values are also an error, so the number of directives and values must match exactly.
  // "%d-%s" given 3 values fails with "uses 2 of the 3 values given".
  if (call.Has(next)) call.Fail(ecValue, "the pattern uses " + std::to_string(next - first) + " of the " +
                                             std::to_string(call.Count() - first) + " values given");
  return out;
}

const TBuiltinClass StringClass = {"string", "字符串（GBK 字节串）的方法", vtString, false, Members, CountOf(Members)};

}  // namespace Ovrel
