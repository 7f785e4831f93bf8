// The editor's conversions between GBK files and the UTF-8 its control holds, on any bytes.
// Properties:
//   - a document read as GBK either decodes, or names an offset inside it where decoding stops,
//     and everything before that offset decodes;
//   - a decoded document is valid UTF-8 and encodes back to the very bytes read, every line end
//     made CR LF;
//   - any UTF-8 the control may hold encodes, and decodes back to itself (line ends made CR LF):
//     nothing the user typed is lost on saving;
//   - the per-line encoding covers every byte with a UTF-8 offset that never goes back, and
//     agrees with the whole-text encoding and with the GBK length.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/SynEditCodec.h"

namespace {

std::string CrLfLineEnds(std::string_view Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') {
      out += Text[i];
      continue;
    }
    out += "\r\n";
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
  }
  return out;
}

void CheckDecode(std::string_view gbk) {
  std::string utf8, back;
  size_t bad = 0, badBack = 0;
  if (!TGbkCodec::DecodeDocument(gbk, utf8, bad)) {
    Require(bad < gbk.size(), "a refused document names a byte inside it");
    Require(TGbkCodec::DecodeDocument(gbk.substr(0, bad), utf8, badBack), "everything before the bad byte decodes");
    return;
  }
  Require(TGbkCodec::Encode(utf8, back, badBack), "a decoded document is UTF-8");
  if (back != CrLfLineEnds(gbk)) {
    ShowBytes("read", gbk);
    ShowBytes("written", back);
    Fail("a decoded document encodes back to its bytes");
  }
}

void CheckEncode(std::string_view utf8) {
  std::string gbk, back;
  size_t bad = 0, badBack = 0;
  if (!TGbkCodec::Encode(utf8, gbk, bad)) {
    Require(bad < utf8.size(), "refused UTF-8 names a byte inside it");
    return;
  }
  Require(TGbkCodec::DecodeDocument(gbk, back, badBack), "encoded text decodes");
  if (back != CrLfLineEnds(utf8)) {
    ShowBytes("typed", utf8);
    ShowBytes("written", gbk);
    Fail("encoded text decodes back to itself");
  }
  // Lines as the editor styles them: no line end inside.
  if (utf8.find_first_of("\r\n") != std::string_view::npos) return;
  TGbkLine line;
  TGbkCodec::EncodeLine(utf8, line);
  Require(line.Bytes == gbk, "the line encoding agrees with the whole-text encoding");
  Require(TGbkCodec::GbkLength(utf8) == gbk.size(), "the GBK length is the length of the encoding");
  if (line.Ascii) return;
  Require(line.Utf8Pos.size() == line.Bytes.size() + 1 && line.Utf8Pos.back() == static_cast<int32_t>(utf8.size()),
          "every GBK byte has a UTF-8 offset, and the end has the text's length");
  for (size_t i = 1; i < line.Utf8Pos.size(); ++i)
    Require(line.Utf8Pos[i - 1] <= line.Utf8Pos[i], "UTF-8 offsets never go back");
  for (size_t column = 0; column <= gbk.size(); ++column)
    Require(TGbkCodec::Utf8Offset(utf8, column) <= utf8.size(), "a column's UTF-8 offset lies inside the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::string_view bytes(reinterpret_cast<const char*>(Data), Size);
  CheckDecode(bytes);
  CheckEncode(bytes);
  return 0;
}
