// The lexer's byte scanners: the vector classification of sixteen bytes against its byte-by-byte
// spelling, which is what builds without SSE2 use.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "LexerBytes.h"

namespace {

using namespace LexerBytes;

void ExpectSameMasks(const unsigned char* Block) {
  TBlockMasks vector = ClassifyBlock(Block), bytes = ClassifyBlockBytes(Block);
  EXPECT_EQ(vector.Stop, bytes.Stop);
  EXPECT_EQ(vector.Space, bytes.Space);
  EXPECT_EQ(vector.Word, bytes.Word);
  EXPECT_EQ(vector.Digit, bytes.Digit);
  EXPECT_EQ(vector.Mark, bytes.Mark);
}

// Every byte value at every place of a block.
TEST(LexerBytes, BlockClassesAgreeForEveryByte) {
  for (int b = 0; b < 256; ++b)
    for (int at = 0; at < 16; ++at) {
      SCOPED_TRACE("byte " + std::to_string(b) + " at " + std::to_string(at));
      unsigned char block[16];
      for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(i == at ? b : 'a' + i);
      ExpectSameMasks(block);
    }
}

TEST(LexerBytes, BlockClassesAgreeOnMixedBlocks) {
  uint32_t state = 7;
  for (int round = 0; round < 2000; ++round) {
    unsigned char block[16];
    for (unsigned char& b : block) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(state >> 24);
    }
    SCOPED_TRACE(round);
    ExpectSameMasks(block);
  }
}

// A string's end seen sixteen bytes at a time, with escapes across the blocks' edges, against
// the byte-by-byte reading of the same bytes.
TEST(LexerBytes, EscapedQuoteFoundAcrossBlocks) {
  struct TCase {
    std::string Text;
    int32_t End;
  };
  const TCase cases[] = {
      {std::string(15, 'a') + "\\\"" + std::string(10, 'b') + "\"", 27},
      {std::string(14, 'a') + "\\\\\"" + std::string(20, 'b'), 16},
      {std::string(15, 'a') + "\\\\\\\"" + std::string(5, 'b') + "\"" + std::string(20, 'c'), 24},
      {std::string(31, 'a') + "\\", 32},
      {std::string(20, 'a') + "\\\r\"", 21},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Text);
    const auto* text = reinterpret_cast<const unsigned char*>(row.Text.c_str());
    int32_t limit = static_cast<int32_t>(row.Text.size()) + 1;
    EXPECT_EQ(SkipEscapedToQuote(text, 0, limit), row.End);
    EXPECT_EQ(SkipEscapedToQuote(text, 0, 15), row.End);  // byte by byte: fewer than sixteen
  }
}

}  // namespace
