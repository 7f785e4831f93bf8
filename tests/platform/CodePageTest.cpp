#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace {

// "中文" and "啊" in GBK and in UTF-8.
const std::string ChineseGbk = "\xD6\xD0\xCE\xC4";
const std::string ChineseUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";

TEST(CodePage, ConvertsBothWays) {
  struct {
    std::string Gbk, Utf8;
  } rows[] = {
      {"", ""},
      {"plain ASCII\r\n", "plain ASCII\r\n"},
      {ChineseGbk, ChineseUtf8},
      {"a" + ChineseGbk + "b", "a" + ChineseUtf8 + "b"},
      {std::string("x\0y", 3), std::string("x\0y", 3)},
      {"\x81\x30\x81\x30", "\xC2\x80"},  // a four-byte GB18030 sequence survives the round trip
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Gbk);
    EXPECT_EQ(AnsiToUtf8(row.Gbk), row.Utf8);
    EXPECT_EQ(Utf8ToAnsi(row.Utf8), row.Gbk);
  }
}

TEST(CodePage, ReportsTheFirstBadByte) {
  struct {
    std::string Gbk;
    size_t Offset;
  } rows[] = {
      {"\x80", 0},
      {"ab\xFF", 2},
      {"ab" + ChineseGbk + "\xD6", 6},  // a lead byte with nothing behind it
      {"\xD6\x7F", 0},                  // a lead byte with a byte that cannot follow it
      {"a\xD6\xFF", 1},                 // the top of the trail range: 0xFF follows no lead byte
      {"a\xD6\x3F", 1},                 // below the trail range
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Offset);
    std::string out;
    size_t bad = 99;
    EXPECT_FALSE(TryAnsiToUtf8(row.Gbk, out, &bad));
    EXPECT_EQ(bad, row.Offset);
    try {
      AnsiToUtf8(row.Gbk);
      ADD_FAILURE() << "no exception";
    } catch (const ECodePageError& e) {
      EXPECT_EQ(e.Offset(), row.Offset);
      EXPECT_EQ(e.Message(), "The text is not valid GBK at byte " + std::to_string(row.Offset));
    }
  }
}

TEST(CodePage, ReportsBadUtf8) {
  try {
    Utf8ToAnsi("ok\xC3");
    FAIL() << "no exception";
  } catch (const ECodePageError& e) {
    EXPECT_EQ(e.Offset(), 2u);
    EXPECT_EQ(e.Message(), "The text is not valid UTF-8 at byte 2");
  }
  std::string out;
  EXPECT_FALSE(TryUtf8ToAnsi("\xED\xA0\x80", out));  // an encoded surrogate is no character
}

TEST(CodePage, LeadBytes) {
  EXPECT_FALSE(IsLeadByte(0x80));
  EXPECT_TRUE(IsLeadByte(0x81));
  EXPECT_TRUE(IsLeadByte(0xFE));
  EXPECT_FALSE(IsLeadByte(0xFF));
  EXPECT_FALSE(IsLeadByte('A'));
}

}  // namespace
