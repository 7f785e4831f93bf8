// The editor's GBK and UTF-8 conversions. Narrow literals here are GBK (the tests are compiled
// to the system's code page); UTF-8 is written as u8 literals.

#include <gtest/gtest.h>

#include "SynEditCodec.h"
#include "CodePage.h"

namespace {

// A u8 literal is a char8_t array, which does not convert to std::string, so its bytes are
// reinterpreted as char.
std::string Utf8(const char8_t* Text) { return reinterpret_cast<const char*>(Text); }

TEST(GbkCodec, DecodesDocumentsAndMakesEveryLineEndCrLf) {
  struct Row {
    std::string Gbk;
    std::string Utf8;
  };
  // A lone LF, a lone CR and a CRLF each become one CRLF. A zero byte passes through, and
  // four-byte sequences decode as GB18030 would.
  const Row rows[] = {
      {"", ""},
      {"a\r\nb", "a\r\nb"},
      {"a\nb\rc\r\n\n", "a\r\nb\r\nc\r\n\r\n"},
      {"中文"_gbk, Utf8(u8"中文")},
      {"\x81\x30\x81\x30", Utf8(u8"\u0080")},     // four bytes: not GBK, but GB18030 holds it
      {"\x94\x39\xFC\x36", Utf8(u8"\U0001F600")},
      {std::string("x\0y", 3), std::string("x\0y", 3)},
      {"\xA2\xE3", Utf8(u8"€")},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Gbk);
    std::string out;
    // The 99 stays unchecked after success; only failures report an offset.
    size_t bad = 99;
    EXPECT_TRUE(TGbkCodec::DecodeDocument(r.Gbk, out, bad));
    EXPECT_EQ(out, r.Utf8);
  }
}

TEST(GbkCodec, ReportsTheFirstByteThatIsNotGbk) {
  struct Row {
    std::string Gbk;
    size_t Offset;
  };
  // The offset is where the bad sequence starts, not where it runs out: in "ok\xD6" the last byte
  // is left without a second byte and is reported at 2.
  const Row rows[] = {
      {"ab\x80", 2}, {"ab\xFF", 2}, {"ok\xD6", 2}, {"\x81\x7F", 0}, {"\xD6\xD0\x81\x30\x81", 2}, {"a\r\n\xD6\x0A", 3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Gbk);
    std::string out;
    size_t bad = 99;
    EXPECT_FALSE(TGbkCodec::DecodeDocument(r.Gbk, out, bad));
    EXPECT_EQ(bad, r.Offset);
  }
}

TEST(GbkCodec, EncodesEveryCharacterAndRefusesBadUtf8) {
  std::string gbk;
  size_t bad = 99;
  // Characters that two-byte GBK lacks come out as four-byte sequences, so encoding valid UTF-8
  // succeeds.
  ASSERT_TRUE(TGbkCodec::Encode(Utf8(u8"a中\u00b5\U0001F600\r\n"), gbk, bad));
  EXPECT_EQ(gbk, "a\xD6\xD0\x81\x30\x85\x38\x94\x39\xFC\x36\r\n");
  // The offset counts bytes in the UTF-8 input: the broken sequence starts at byte 2.
  EXPECT_FALSE(TGbkCodec::Encode("ab\xC3(", gbk, bad));
  EXPECT_EQ(bad, 2u);
  EXPECT_FALSE(TGbkCodec::Encode("\xED\xA0\x80", gbk, bad));  // a surrogate is no character
  EXPECT_EQ(bad, 0u);
}

TEST(GbkCodec, LineMapPlacesGbkOffsetsInTheUtf8Line) {
  // ASCII lines keep no position map and offsets pass through. Otherwise Utf8Pos has one entry per
  // GBK byte plus one for the end, and both bytes of a two-byte character point at its UTF-8
  // start, giving {0, 1, 1, 4, 5}. Bytes stays NUL-terminated for callers that read it as a C
  // string.
  TGbkLine line;
  TGbkCodec::EncodeLine("int x;", line);
  EXPECT_TRUE(line.Ascii);
  EXPECT_EQ(line.Bytes, "int x;");
  EXPECT_EQ(line.Utf8Offset(4), 4);
  TGbkCodec::EncodeLine(Utf8(u8"a中b"), line);
  EXPECT_FALSE(line.Ascii);
  EXPECT_EQ(line.Bytes, "a中b"_gbk);
  EXPECT_EQ(line.Utf8Pos, (std::vector<int32_t>{0, 1, 1, 4, 5}));
  EXPECT_EQ(line.Bytes.c_str()[line.Bytes.size()], '\0');
}

TEST(GbkCodec, ColumnsCountGbkBytes) {
  struct Row {
    std::string Utf8;
    size_t Length;
  };
  // GbkLength counts the bytes a text takes in GBK: a tab 1, a Chinese character 2, a four-byte
  // character 4, and a byte that is not UTF-8 1.
  const Row rows[] = {{"", 0}, {"\tx", 2}, {Utf8(u8"中a"), 3}, {Utf8(u8"\U0001F600"), 4}, {"\xC3", 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Utf8);
    EXPECT_EQ(TGbkCodec::GbkLength(r.Utf8), r.Length);
  }
  std::string line = Utf8(u8"a中b");
  EXPECT_EQ(TGbkCodec::Utf8Offset(line, 1), 1u);
  EXPECT_EQ(TGbkCodec::Utf8Offset(line, 2), 4u);  // inside the character: behind it
  EXPECT_EQ(TGbkCodec::Utf8Offset(line, 3), 4u);
  // A column past the end is clamped to the line's UTF-8 size.
  EXPECT_EQ(TGbkCodec::Utf8Offset(line, 40), line.size());
}

TEST(GbkCodec, FindsTheFirstCharacterThatGbkLacks) {
  EXPECT_EQ(TGbkCodec::FindNonGbk(Utf8(u8"ab中文")), std::string::npos);
  // The offset is in UTF-8 bytes: "ab" takes 2 and the Chinese character 3, so 5.
  EXPECT_EQ(TGbkCodec::FindNonGbk(Utf8(u8"ab中\U0001F600")), 5u);
}

}  // namespace
