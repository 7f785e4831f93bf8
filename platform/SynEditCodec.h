#pragma once
// The editor's conversions between the system's GBK texts and the UTF-8 that the editor control
// holds, fast enough for documents of many megabytes.
//
// GBK here is GB18030, which agrees with GBK on every GBK character and holds every other one in
// four bytes, so a text that Qt or Scintilla hold can always be written back without loss. The
// two-byte characters go through tables built once from iconv; only four-byte characters ask
// iconv each time. Nothing is ever dropped or replaced: bad input is reported with its offset.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One line of the editor as GBK bytes, with the UTF-8 offset of every GBK byte, so that tokens
// found in the GBK line can be placed in the editor's UTF-8 line.
struct TGbkLine {
  std::string Bytes;              // GBK, followed by a zero byte that Bytes.size() leaves out
  std::vector<int32_t> Utf8Pos;   // Utf8Pos[i]: UTF-8 offset of GBK byte i; size()+1 entries
  bool Ascii = true;              // true when both forms are the same bytes (Utf8Pos is empty)

  int32_t Utf8Offset(int32_t gbkOffset) const { return Ascii ? gbkOffset : Utf8Pos[static_cast<size_t>(gbkOffset)]; }
};

// How a file stores its text: the encoding, and the line ends. New documents are GBK with CR LF.
enum TTextEncoding : uint8_t { teGbk, teUtf8, teUtf8Bom };
enum TLineBreak : uint8_t { lbCrLf, lbLf };

struct TTextFormat {
  TTextEncoding Encoding = teGbk;
  TLineBreak LineBreak = lbCrLf;
  friend bool operator==(const TTextFormat&, const TTextFormat&) = default;
};

// Files in UTF-8 next to the system's GBK: telling them apart, and the bytes a file stores.
class TTextFileCodec {
public:
  // UTF-8 when the bytes begin with UTF-8's byte-order mark, or are valid UTF-8 and not plain
  // ASCII; GBK otherwise. LF when more lines end in LF alone than in CR LF; CR LF otherwise.
  static TTextFormat Detect(std::string_view bytes);
  // True when the bytes are valid UTF-8; else false with the offset of the first bad byte.
  static bool IsUtf8(std::string_view bytes, size_t& badOffset);
  // A UTF-8 file's text for the editor: the mark dropped, every line end (CR, LF or CR LF) made
  // CR LF. False with the offset of the first byte that is not UTF-8.
  static bool DecodeUtf8Document(std::string_view bytes, std::string& utf8, size_t& badOffset);
  // The bytes a file of this format stores for a text whose lines end in CR LF (GBK for a GBK
  // file, UTF-8 for a UTF-8 one): its line ends made LF where the format says so, and UTF-8's
  // mark in front where it had one.
  static std::string Stored(std::string Text, TTextFormat Format);
};

class TGbkCodec {
public:
  // A whole document: GBK to UTF-8 with every line end (CR, LF or CR LF) made CR LF. False with
  // the offset of the first byte that is not GBK.
  static bool DecodeDocument(std::string_view gbk, std::string& utf8, size_t& badOffset);
  // UTF-8 to GBK. False with the offset of the first byte that is not UTF-8.
  static bool Encode(std::string_view utf8, std::string& gbk, size_t& badOffset);
  // The line as GBK bytes with its offset map. Bytes that are not UTF-8 stand for themselves.
  static void EncodeLine(std::string_view utf8, TGbkLine& Line);
  // How many GBK bytes the UTF-8 text takes (a column counted in GBK bytes).
  static size_t GbkLength(std::string_view utf8);
  // The UTF-8 offset in utf8 at which GBK byte Column begins; the end when the line is shorter.
  static size_t Utf8Offset(std::string_view utf8, size_t Column);
  // The UTF-8 offset of the first character that GBK lacks (GB18030 writes it in four bytes),
  // or npos.
  static size_t FindNonGbk(std::string_view utf8);
};
