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
  } const Cases[] = {
      {"whole", {"a\xC4\xE3\xBA\xC3\n"}, "a你好\n"},
      {"split after lead byte", {"\xC4", "\xE3\xBA", "\xC3"}, "你好"},
      {"four-byte sequence split", {"x\x81\x30", "\x81", "\x30y"}, "x\xC2\x80y"},
      {"stray byte", {"a\x80", "b"}, "a" + Replacement + "b"},
      {"lead byte before line end", {"\xC4\n", "z"}, Replacement + "\nz"},
      {"empty pieces", {"", "\xC4", "", "\xE3"}, "你"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TGbkStreamDecoder Decoder;
    std::string Text;
    for (const std::string& Piece : C.Pieces) Text += Decoder.Decode(Piece);
    Text += Decoder.Finish();
    EXPECT_EQ(Text, C.Expected);
  }
}

// Nothing of a split character shows until its last byte comes.
TEST(GbkStreamDecoder, HoldsBackSplitCharacter) {
  TGbkStreamDecoder Decoder;
  EXPECT_EQ(Decoder.Decode("ok\xC4"), "ok");
  EXPECT_EQ(Decoder.Decode("\xE3"), "你");
}

// A stream that ends inside a character shows one replacement for it, and the decoder starts
// afresh behind it.
TEST(GbkStreamDecoder, FinishShowsBrokenEnd) {
  TGbkStreamDecoder Decoder;
  EXPECT_EQ(Decoder.Decode("a\x81\x30"), "a");
  EXPECT_EQ(Decoder.Finish(), Replacement);
  EXPECT_EQ(Decoder.Finish(), "");
  EXPECT_EQ(Decoder.Decode("b"), "b");
}

TEST(GbkStreamDecoder, LongRunOfBadBytes) {
  TGbkStreamDecoder Decoder;
  std::string Expected;
  for (int I = 0; I < 100000; ++I) Expected += Replacement;
  EXPECT_EQ(Decoder.Decode(std::string(100000, '\x80')) + Decoder.Decode("!"), Expected + "!");
}

}  // namespace
