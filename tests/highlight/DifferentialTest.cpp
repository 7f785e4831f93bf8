// The lexer against a plain byte-at-a-time lexer on generated lines full of the bytes that
// matter: quotes, escapes, delimiters, comment marks, lead bytes, line breaks, zero bytes, and
// runs long enough for the scans that take sixteen bytes at a time. Many lines are cut to a
// length near a multiple of sixteen, so that tokens cross the edges of the sixteen- and
// sixty-four-byte blocks the lexer reads, and any byte may stand last in a block.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "LexerTestKit.h"
#include "ReferenceLexer.h"
#include "synOvrel.h"

namespace {

class TPieces {
public:
  std::string Line() {
    std::string line;
    for (size_t i = Below(14); i > 0; --i) line += Piece();
    if (Below(3) == 0) {
      size_t length = 16 * (1 + Below(5)) + Below(3) - 1;  // 15, 16, 17, 31, ... 81
      while (line.size() < length) line += Piece();
      line.resize(length);
    }
    return line;
  }

private:
  uint32_t Next() {
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(FState >> 33);
  }
  size_t Below(size_t n) { return Next() % n; }

  std::string Piece() {
    static const char* const pieces[] = {
        "\"", "\"\"", "\"\"\"", "R\"", "r\"", "\\", "\\\"", "'", "\\x", "\\x4", "/*", "*/", "*",
        "/", "//", "#", "<%", "{%", "%>", "%}", "%", "<", "{", "}", ">", "0x", "0X1f", "7", "3.5",
        "a", "R", "int", "object", "Int", "_", " ", "\t", "\r", "\n", "\r\n", "\x81", "\xD6\xD0",
        "\x95\\", "\x81{", "\x80", "\xFF", "x", "F", "0", "R\"\"", "1R\"", "a0x", "in",
        "do", "while", "continue", "interface", "__events__", "  \r", " \n", "$&", "\x7F"};
    static const char* const fillers[] = {"abcdefghij_", " ", "\xD6\xD0\xCE\xC4", "\"", "*",
                                          "1234567890", "int = ", "\\"};
    size_t pick = Below(std::size(pieces) + 1 + std::size(fillers));
    if (pick < std::size(pieces)) return pieces[pick];
    if (pick == std::size(pieces)) return std::string(1, '\0');
    return Repeat(fillers[pick - std::size(pieces) - 1], 1 + Below(12));
  }

  static std::string Repeat(const std::string& Text, size_t times) {
    std::string s;
    while (times-- > 0) s += Text;
    return s;
  }

  uint64_t FState = 42;
};

TEST(SynOvrelLexer, AgreesWithPlainLexerOnGeneratedLines) {
  TPieces pieces;
  int failures = 0;
  for (int document = 0; document < 3000 && failures < 5; ++document) {
    bool serverPage = document % 2 == 1, ignoreTagCase = document % 3 != 0;
    std::vector<std::string> lines(1 + document % 5);
    for (std::string& line : lines) line = pieces.Line();

    TReferenceLexer reference(serverPage, ignoreTagCase);
    std::vector<std::string> expected = reference.Scan(lines);
    TSynOvrel highlighter(nullptr);
    highlighter.SetIsOvp(serverPage);
    highlighter.SetIgnoreTagCase(ignoreTagCase);
    std::vector<std::string> actual = TEditorDriver(highlighter).Scan(lines);

    bool sameStates = highlighter.LineStates().size() == lines.size();
    for (size_t n = 0; sameStates && n < lines.size(); ++n)
      sameStates = highlighter.LineStates()[n].Range == reference.EndStates()[n].Range &&
                   highlighter.LineStates()[n].QuoteCount == reference.EndStates()[n].QuoteCount;
    if (actual != expected || !sameStates) {
      ++failures;
      ADD_FAILURE() << "document " << document << (serverPage ? " (server page)" : "")
                    << testing::PrintToString(lines) << "\n  expected "
                    << testing::PrintToString(expected) << "\n  actual   "
                    << testing::PrintToString(actual);
    }
  }
}

// Start, length and attribute of every token of lines, line ends marked by a null attribute.
using TTokenList = std::vector<std::tuple<int32_t, int32_t, const TSynHighlighterAttributes*>>;

TTokenList TokensOneByOne(TSynCustomHighlighter& highlighter, const std::vector<std::string>& lines) {
  TTokenList tokens;
  for (size_t n = 0; n < lines.size(); ++n) {
    for (highlighter.StartLine(lines[n], static_cast<int32_t>(n)); !highlighter.AtLineEnd(); highlighter.NextToken())
      tokens.emplace_back(highlighter.TokenStart(), highlighter.TokenLength(), highlighter.TokenAttribute());
    tokens.emplace_back(highlighter.CurrentRange(), 0, nullptr);
  }
  return tokens;
}

TTokenList TokensLineByLine(TSynCustomHighlighter& highlighter, const std::vector<std::string>& lines) {
  TTokenList tokens;
  std::vector<TSynToken> line;
  for (size_t n = 0; n < lines.size(); ++n) {
    line.clear();
    highlighter.ScanLine(lines[n].c_str(), static_cast<int32_t>(lines[n].size()), static_cast<int32_t>(n), line);
    for (const TSynToken& token : line) tokens.emplace_back(token.Start, token.Length, token.Attribute);
    tokens.emplace_back(highlighter.CurrentRange(), 0, nullptr);
  }
  return tokens;
}

// The editor styles lines through ScanLine; it must give exactly the tokens of the
// token-by-token operations, and leave the same line states behind.
TEST(SynOvrelLexer, ScanLineGivesTheTokensOneByOne) {
  TPieces pieces;
  for (int document = 0; document < 3000; ++document) {
    bool serverPage = document % 2 == 1;
    std::vector<std::string> lines(1 + document % 5);
    for (std::string& line : lines) line = pieces.Line();
    TSynOvrel oneByOne(nullptr), lineByLine(nullptr);
    oneByOne.SetIsOvp(serverPage);
    lineByLine.SetIsOvp(serverPage);
    TTokenList expected = TokensOneByOne(oneByOne, lines);
    TTokenList actual = TokensLineByLine(lineByLine, lines);
    // The two highlighters own different attribute objects: compare them by name.
    for (auto& token : expected)
      if (std::get<2>(token)) std::get<2>(token) = lineByLine.AttributeByName(std::get<2>(token)->Name());
    ASSERT_EQ(actual, expected) << "document " << document << testing::PrintToString(lines);
    for (size_t n = 0; n < lines.size(); ++n) {
      EXPECT_EQ(lineByLine.LineStates()[n].Range, oneByOne.LineStates()[n].Range);
      EXPECT_EQ(lineByLine.LineStates()[n].QuoteCount, oneByOne.LineStates()[n].QuoteCount);
    }
  }
}

}  // namespace
