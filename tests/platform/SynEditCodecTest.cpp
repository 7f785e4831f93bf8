// The editor's GBK and UTF-8 conversions. Narrow literals here are GBK (the tests are compiled
// to the system's code page); UTF-8 is written as u8 literals.

#include <gtest/gtest.h>

#include "SynEditCodec.h"
#include "CodePage.h"

namespace {

std::string Utf8(const char8_t* Text) { return reinterpret_cast<const char*>(Text); }

TEST(GbkCodec, DecodesDocumentsAndMakesEveryLineEndCrLf) {
  struct Row {
    std::string Gbk;
    std::string Utf8;
  };
  const Row Rows[] = {
      {"", ""},
      {"a\r\nb", "a\r\nb"},
      {"a\nb\rc\r\n\n", "a\r\nb\r\nc\r\n\r\n"},
      {"中文"_gbk, Utf8(u8"中文")},
      {"\x81\x30\x81\x30", Utf8(u8"\u0080")},     // four bytes: not GBK, but GB18030 holds it
      {"\x94\x39\xFC\x36", Utf8(u8"\U0001F600")},
      {std::string("x\0y", 3), std::string("x\0y", 3)},
      {"\xA2\xE3", Utf8(u8"€")},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Gbk);
    std::string Out;
    size_t Bad = 99;
    EXPECT_TRUE(TGbkCodec::DecodeDocument(R.Gbk, Out, Bad));
    EXPECT_EQ(Out, R.Utf8);
  }
}

TEST(GbkCodec, ReportsTheFirstByteThatIsNotGbk) {
  struct Row {
    std::string Gbk;
    size_t Offset;
  };
  const Row Rows[] = {
      {"ab\x80", 2}, {"ab\xFF", 2}, {"ok\xD6", 2}, {"\x81\x7F", 0}, {"\xD6\xD0\x81\x30\x81", 2}, {"a\r\n\xD6\x0A", 3},
  };
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Gbk);
    std::string Out;
    size_t Bad = 99;
    EXPECT_FALSE(TGbkCodec::DecodeDocument(R.Gbk, Out, Bad));
    EXPECT_EQ(Bad, R.Offset);
  }
}

TEST(GbkCodec, EncodesEveryCharacterAndRefusesBadUtf8) {
  std::string Gbk;
  size_t Bad = 99;
  ASSERT_TRUE(TGbkCodec::Encode(Utf8(u8"a中\u00b5\U0001F600\r\n"), Gbk, Bad));
  EXPECT_EQ(Gbk, "a\xD6\xD0\x81\x30\x85\x38\x94\x39\xFC\x36\r\n");
  EXPECT_FALSE(TGbkCodec::Encode("ab\xC3(", Gbk, Bad));
  EXPECT_EQ(Bad, 2u);
  EXPECT_FALSE(TGbkCodec::Encode("\xED\xA0\x80", Gbk, Bad));  // a surrogate is no character
  EXPECT_EQ(Bad, 0u);
}

TEST(GbkCodec, LineMapPlacesGbkOffsetsInTheUtf8Line) {
  TGbkLine Line;
  TGbkCodec::EncodeLine("int x;", Line);
  EXPECT_TRUE(Line.Ascii);
  EXPECT_EQ(Line.Bytes, "int x;");
  EXPECT_EQ(Line.Utf8Offset(4), 4);
  TGbkCodec::EncodeLine(Utf8(u8"a中b"), Line);
  EXPECT_FALSE(Line.Ascii);
  EXPECT_EQ(Line.Bytes, "a中b"_gbk);
  EXPECT_EQ(Line.Utf8Pos, (std::vector<int32_t>{0, 1, 1, 4, 5}));
  EXPECT_EQ(Line.Bytes.c_str()[Line.Bytes.size()], '\0');
}

TEST(GbkCodec, ColumnsCountGbkBytes) {
  struct Row {
    std::string Utf8;
    size_t Length;
  };
  const Row Rows[] = {{"", 0}, {"\tx", 2}, {Utf8(u8"中a"), 3}, {Utf8(u8"\U0001F600"), 4}, {"\xC3", 1}};
  for (const Row& R : Rows) {
    SCOPED_TRACE(R.Utf8);
    EXPECT_EQ(TGbkCodec::GbkLength(R.Utf8), R.Length);
  }
  std::string Line = Utf8(u8"a中b");
  EXPECT_EQ(TGbkCodec::Utf8Offset(Line, 1), 1u);
  EXPECT_EQ(TGbkCodec::Utf8Offset(Line, 2), 4u);  // inside the character: behind it
  EXPECT_EQ(TGbkCodec::Utf8Offset(Line, 3), 4u);
  EXPECT_EQ(TGbkCodec::Utf8Offset(Line, 40), Line.size());
}

TEST(GbkCodec, FindsTheFirstCharacterThatGbkLacks) {
  EXPECT_EQ(TGbkCodec::FindNonGbk(Utf8(u8"ab中文")), std::string::npos);
  EXPECT_EQ(TGbkCodec::FindNonGbk(Utf8(u8"ab中\U0001F600")), 5u);
}

}  // namespace
