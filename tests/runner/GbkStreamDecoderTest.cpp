// The decoder of the window's output view: GBK bytes in pieces, UTF-8 out.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "GbkStreamDecoder.h"

namespace {

const std::string Replacement = "\xEF\xBF\xBD";

TEST(GbkStreamDecoder, DecodesAcrossPieces) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Pieces;
    std::string Expected;
  } const cases[] = {
      {"whole", {"a\xC4\xE3\xBA\xC3\n"}, "a你好\n"},
      {"split after lead byte", {"\xC4", "\xE3\xBA", "\xC3"}, "你好"},
      {"four-byte sequence split", {"x\x81\x30", "\x81", "\x30y"}, "x\xC2\x80y"},
      {"stray byte", {"a\x80", "b"}, "a" + Replacement + "b"},
      {"lead byte before line end", {"\xC4\n", "z"}, Replacement + "\nz"},
      {"empty pieces", {"", "\xC4", "", "\xE3"}, "你"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TGbkStreamDecoder decoder;
    std::string text;
    for (const std::string& piece : c.Pieces) text += decoder.Decode(piece);
    text += decoder.Finish();
    EXPECT_EQ(text, c.Expected);
  }
}

// Nothing of a split character shows until its last byte comes.
TEST(GbkStreamDecoder, HoldsBackSplitCharacter) {
  TGbkStreamDecoder decoder;
  EXPECT_EQ(decoder.Decode("ok\xC4"), "ok");
  EXPECT_EQ(decoder.Decode("\xE3"), "你");
}

// A stream that ends inside a character shows one replacement for it, and the decoder starts
// afresh behind it.
TEST(GbkStreamDecoder, FinishShowsBrokenEnd) {
  TGbkStreamDecoder decoder;
  EXPECT_EQ(decoder.Decode("a\x81\x30"), "a");
  EXPECT_EQ(decoder.Finish(), Replacement);
  EXPECT_EQ(decoder.Finish(), "");
  EXPECT_EQ(decoder.Decode("b"), "b");
}

TEST(GbkStreamDecoder, LongRunOfBadBytes) {
  TGbkStreamDecoder decoder;
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += Replacement;
  EXPECT_EQ(decoder.Decode(std::string(100000, '\x80')) + decoder.Decode("!"), expected + "!");
}

}  // namespace
