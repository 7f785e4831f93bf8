// The lexer against a plain byte-at-a-time lexer on generated lines full of the bytes that
// matter: quotes, escapes, delimiters, comment marks, lead bytes, line breaks, zero bytes, and
// runs long enough for the scans that take sixteen bytes at a time.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
    return line;
  }

private:
  uint32_t Next() {
    FState = FState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(FState >> 33);
  }
  size_t Below(size_t N) { return Next() % N; }

  std::string Piece() {
    static const char* const pieces[] = {
        "\"", "\"\"", "\"\"\"", "R\"", "r\"", "\\", "\\\"", "'", "\\x", "\\x4", "/*", "*/", "*",
        "/", "//", "#", "<%", "{%", "%>", "%}", "%", "<", "{", "}", ">", "0x", "0X1f", "7", "3.5",
        "a", "R", "int", "object", "Int", "_", " ", "\t", "\r", "\n", "\r\n", "\x81", "\xD6\xD0",
        "\x95\\", "\x81{", "\x80", "\xFF", "x", "F"};
    size_t pick = Below(std::size(pieces) + 4);
    if (pick < std::size(pieces)) return pieces[pick];
    if (pick == std::size(pieces)) return std::string(1, '\0');
    static const char* const fillers[] = {"abcdefghij_", " ", "\xD6\xD0\xCE\xC4", "\"", "*"};
    return Repeat(fillers[pick - std::size(pieces) - 1], 1 + Below(12));
  }

  static std::string Repeat(const std::string& Text, size_t Times) {
    std::string s;
    while (Times-- > 0) s += Text;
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

}  // namespace
