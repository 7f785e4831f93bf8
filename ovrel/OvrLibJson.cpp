#include "OvrLibJson.h"

#if defined(__SSE2__)
#define RAPIDJSON_SSE2
#endif
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "OvrGbk.h"
#include "OvrLibCall.h"
#include "OvrOps.h"
#include "OvrProgram.h"

namespace Ovrel {

namespace {

// Deeper nesting is refused, in both directions, so that neither the reader nor the writer
// nor anything that later walks the value can run out of stack.
constexpr int MaxDepth = 1000;
constexpr int64_t MaxIndent = 16;

// "line L, column C" (both from 1, the column in bytes) of a byte offset of the text.
std::string Place(std::string_view Text, size_t offset) {
  offset = std::min(offset, Text.size());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < offset; ++i)
    if (Text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// RapidJSON's sentence as the tail of a message: "Invalid value." becomes "invalid value". A
// control character in a string is reported as a bad escape; it is named for what it is.
std::string ReaderMessage(rapidjson::ParseErrorCode Code, std::string_view Text, size_t offset) {
  if (Code == rapidjson::kParseErrorStringEscapeInvalid && offset < Text.size() &&
      static_cast<unsigned char>(Text[offset]) < 0x20) {
    char text[80];
    std::snprintf(text, sizeof(text), "a string holds the control character 0x%02X unescaped",
                  static_cast<unsigned>(Text[offset]));
    return text;
  }
  std::string text = rapidjson::GetParseError_En(Code);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// ---- decoding: RapidJSON reads the text in place, and this handler builds the values. Values
// wait on a stack until their array or object ends, which then takes them all at once.

class TJsonBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TJsonBuilder> {
public:
  TJsonBuilder(const TCall& call, const char* buffer) : FCall(call), FBuffer(buffer) {}

  bool Null() { return Push(TValue()); }
  bool Bool(bool b) { return Push(MakeBool(b)); }
  bool Int(int i) { return Push(MakeInt(i)); }
  bool Uint(unsigned u) { return Push(MakeInt(u)); }
  bool Int64(int64_t i) { return Push(MakeInt(i)); }
  bool Uint64(uint64_t u) {
    return Push(u > static_cast<uint64_t>(INT64_MAX) ? MakeFloat(static_cast<double>(u)) : MakeInt(static_cast<int64_t>(u)));
  }
  bool Double(double d) { return Push(MakeFloat(d)); }
  bool String(const char* Text, rapidjson::SizeType length, bool) { return Push(Gbk(Text, length)); }
  bool Key(const char* Text, rapidjson::SizeType length, bool) { return Push(Gbk(Text, length)); }
  bool StartObject() { return Enter(); }
  bool StartArray() { return Enter(); }
  bool EndObject(rapidjson::SizeType members);
  bool EndArray(rapidjson::SizeType items);

  TValue Result() const { return FStack.empty() ? TValue() : FStack.back(); }
  static constexpr size_t WhereStopped = ~size_t(0);
  // Why the handler stopped the reader, and the byte offset of the cause (WhereStopped: where
  // the reader stopped).
  const std::string& Failure() const { return FFailure; }
  size_t FailureOffset() const { return FFailureOffset; }

private:
  bool Push(const TValue& Value) {
    FStack.push_back(Value);
    FCall.CheckItems(FStack.size());
    return FFailure.empty();
  }
  bool Enter() {
    if (++FDepth <= MaxDepth) return true;
    FFailure = "nesting deeper than " + std::to_string(MaxDepth) + " levels";
    return false;
  }
  TValue Gbk(const char* Text, size_t length);

  const TCall& FCall;
  const char* FBuffer;
  std::vector<TValue> FStack;
  std::string FScratch;
  int FDepth = 0;
  std::string FFailure;
  size_t FFailureOffset = WhereStopped;
};

bool TJsonBuilder::EndArray(rapidjson::SizeType items) {
  --FDepth;
  auto first = FStack.end() - items;
  TItems values(first, FStack.end());
  FStack.erase(first, FStack.end());
  return Push(FCall.NewList(std::move(values)));
}

bool TJsonBuilder::EndObject(rapidjson::SizeType members) {
  --FDepth;
  THeap& heap = FCall.Heap();
  TValue value = FCall.NewHash();
  THash* hash = value.FHash;
  auto first = FStack.end() - 2 * static_cast<ptrdiff_t>(members);
  for (auto it = first; it != FStack.end(); it += 2) heap.AddDebt(hash->Set(it[0], it[1]));
  FStack.erase(first, FStack.end());
  return Push(value);
}

// The text is read in place, so a string's bytes begin where its opening quote stood: that
// names the place of a string that GBK cannot take.
TValue TJsonBuilder::Gbk(const char* Text, size_t length) {
  std::string_view utf8(Text, length);
  if (AsciiRunLength(utf8, 0) == length) return FCall.String(utf8);
  size_t bad = 0;
  if (Utf8ToGbk(utf8, FScratch, &bad)) return FCall.String(FScratch);
  char32_t code;
  size_t charLength;
  bool wellFormed = ReadUtf8(utf8, bad, code, charLength);
  char hex[16];
  std::snprintf(hex, sizeof(hex), "U+%04X", static_cast<unsigned>(code));
  FFailure = !wellFormed ? "a string is not UTF-8 (a lone surrogate, or bytes of another code page)"
                         : std::string("a string holds ") + hex + ", which GB18030 cannot hold";
  FFailureOffset = static_cast<size_t>(Text - FBuffer) - 1;
  return TValue();
}

TValue JsonDecode(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "json::decode", false);
  std::string_view text = call.Str(0, "text");
  size_t skip = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a byte order mark says only "UTF-8"
  // The reader takes the text in place; it ends at the first zero byte, and the padding lets
  // its 16-byte scans of strings stay inside the buffer.
  std::string buffer(text.substr(skip));
  buffer.append(16, '\0');
  TJsonBuilder builder(call, buffer.data());
  rapidjson::InsituStringStream stream(buffer.data());
  rapidjson::Reader reader;
  rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseInsituFlag | rapidjson::kParseFullPrecisionFlag>(stream, builder);
  if (!builder.Failure().empty()) {
    size_t at = builder.FailureOffset() == TJsonBuilder::WhereStopped ? result.Offset() : builder.FailureOffset();
    call.Fail(ecValue, "bad JSON at " + Place(text, skip + at) + ": " + builder.Failure());
  }
  if (!result) {
    size_t at = skip + result.Offset();
    call.Fail(ecValue, "bad JSON at " + Place(text, at) + ": " + ReaderMessage(result.Code(), text, at));
  }
  // The reader stops at a zero byte as at the end; anything from there on is no JSON.
  size_t zero = text.find('\0', skip);
  if (zero != std::string_view::npos) call.Fail(ecValue, "bad JSON at " + Place(text, zero) + ": a zero byte");
  return builder.Result();
}

// ---- encoding

template <typename TWriter>
class TJsonEncoder {
public:
  TJsonEncoder(const TCall& call, TWriter& writer, const rapidjson::StringBuffer& out)
      : FCall(call), FWriter(writer), FOut(out) {}
  void Write(const TValue& Value);

private:
  void WriteString(std::string_view gbk);
  void WriteNumber(double Value);
  void WriteList(const TList* list);
  void WriteHash(const THash* hash);
  void Enter(const void* container, const char* kind);
  void CheckSize() const { FCall.CheckLength(FOut.GetSize()); }

  const TCall& FCall;
  TWriter& FWriter;
  const rapidjson::StringBuffer& FOut;
  std::vector<const void*> FOpen;  // the lists and hashes being written, outermost first
  std::string FScratch;
};

template <typename TWriter>
void TJsonEncoder<TWriter>::Write(const TValue& Value) {
  switch (Value.FType) {
    case vtNil: FWriter.Null(); return;
    case vtBool: FWriter.Bool(Value.FInt != 0); return;
    case vtInt: FWriter.Int64(Value.FInt); return;
    case vtFloat: WriteNumber(Value.FFloat); return;
    case vtChar: case vtTime: WriteString(TextOf(Value)); return;
    case vtString: WriteString(StrView(Value)); return;
    case vtList: WriteList(Value.FList); return;
    case vtHash: WriteHash(Value.FHash); return;
    default: FCall.Fail(ecTypeMismatch, std::string("a value of type ") + TypeNameOf(Value) + " cannot be written as JSON");
  }
}

template <typename TWriter>
void TJsonEncoder<TWriter>::WriteString(std::string_view gbk) {
  size_t bad = 0;
  if (!GbkToUtf8(gbk, FScratch, &bad))
    FCall.Fail(ecValue, "the string \"" + Printable(gbk) + "\" is not GBK text at byte " + std::to_string(bad));
  FWriter.String(FScratch.data(), static_cast<rapidjson::SizeType>(FScratch.size()));
  CheckSize();
}

template <typename TWriter>
void TJsonEncoder<TWriter>::WriteNumber(double Value) {
  if (!std::isfinite(Value)) FCall.Fail(ecValue, FormatFloat(Value) + " cannot be written as JSON");
  FWriter.Double(Value);
}

// A list or hash inside itself would never end; JSON has no way to write it.
template <typename TWriter>
void TJsonEncoder<TWriter>::Enter(const void* container, const char* kind) {
  for (const void* open : FOpen)
    if (open == container) FCall.Fail(ecValue, std::string("the ") + kind + " holds itself, which JSON cannot write");
  if (FOpen.size() >= static_cast<size_t>(MaxDepth))
    FCall.Fail(ecValue, "the value is nested deeper than " + std::to_string(MaxDepth) + " levels");
  FOpen.push_back(container);
}

template <typename TWriter>
void TJsonEncoder<TWriter>::WriteList(const TList* list) {
  Enter(list, "list");
  FWriter.StartArray();
  for (size_t i = 0; i < list->FItems.size(); ++i) Write(list->FItems[i]);
  FWriter.EndArray();
  FOpen.pop_back();
}

template <typename TWriter>
void TJsonEncoder<TWriter>::WriteHash(const THash* hash) {
  Enter(hash, "hash");
  FWriter.StartObject();
  for (const THashEntry& entry : hash->Entries()) {
    if (entry.Key.FType == vtNil) continue;
    WriteString(StrView(entry.Key));
    Write(entry.Value);
  }
  FWriter.EndObject();
  FOpen.pop_back();
}

TValue JsonEncode(TVm& vm, TValue* Args, int argc) {
  TCall call(vm, Args, argc, "json::encode", false);
  rapidjson::StringBuffer out;
  if (call.Has(1)) {
    int64_t indent = call.Int(1, "indent");
    if (indent < 0 || indent > MaxIndent)
      call.Fail(ecValue, "indent " + std::to_string(indent) + " is not from 0 to " + std::to_string(MaxIndent));
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
    writer.SetIndent(' ', static_cast<unsigned>(indent));
    TJsonEncoder(call, writer, out).Write(call.Arg(0));
  } else {
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    TJsonEncoder(call, writer, out).Write(call.Arg(0));
  }
  return call.String(std::string_view(out.GetString(), out.GetSize()));
}

const TBuiltinMember Members[] = {
    {"decode", "variant decode(string text)",
     "把 JSON 文本（UTF-8）转换为值：对象成为哈希表，数组成为列表，字符串转换为 GBK；文本有错时给出行和列", JsonDecode, 1, 1},
    {"encode", "string encode(variant value[, int indent])",
     "把值转换为 JSON 文本（UTF-8）；给出 indent 时分行书写，每层缩进 indent 个空格", JsonEncode, 1, 2},
};

}  // namespace

const TBuiltinClass JsonClass = {"json", "JSON 文本（UTF-8）与值之间的转换", vtNil, false, Members, CountOf(Members)};

}  // namespace Ovrel
