// The kernel's scanner, token by token. Each token is written compactly: keywords and operators
// as they stand, N(name), I(int), F(float), S(escaped string content), R(raw string content),
// C(character content), P(page text), W(reserved word).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvrLex.h"

namespace {

using Ovrel::TLexer;
using Ovrel::TToken;

// Literal kinds show Value, the content without its delimiters, while names, numbers and reserved
// words show their source Text.
std::string Compact(const TToken& token) {
  auto wrap = [&](const char* kind, std::string_view Text) { return std::string(kind) + "(" + std::string(Text) + ")"; };
  switch (token.Kind) {
    case Ovrel::tkName: return wrap("N", token.Text);
    case Ovrel::tkInt: return wrap("I", token.Text);
    case Ovrel::tkFloat: return wrap("F", token.Text);
    case Ovrel::tkString: return wrap("S", token.Value);
    case Ovrel::tkRawString: return wrap("R", token.Value);
    case Ovrel::tkChar: return wrap("C", token.Value);
    case Ovrel::tkPageText: return wrap("P", token.Value);
    case Ovrel::tkReserved: return wrap("W", token.Text);
    default: return std::string(token.Text);
  }
}

// Tokens are joined by single spaces up to tkEof; a scanning error leaves as an EOvrError
// exception.
std::string Scan(const std::string& Text, bool pageMode = false) {
  TLexer lexer(Text, pageMode, 0);
  std::string out;
  for (TToken token = lexer.Next(); token.Kind != Ovrel::tkEof; token = lexer.Next()) {
    if (!out.empty()) out += ' ';
    out += Compact(token);
  }
  return out;
}

struct TRow {
  std::string Input;
  std::string Tokens;
};

TEST(KernelLexer, ScriptTokens) {
  const std::vector<TRow> rows = {
      {"int x = 0x1F;", "int N(x) = I(0x1F) ;"},
      {"Int int", "N(Int) int"},
      {"3.14 1e5 1.5e3 1.5E-2 1.e2 2.x 1.5e", "F(3.14) I(1) N(e5) F(1.5e3) F(1.5E-2) I(1) . N(e2) I(2) . N(x) F(1.5) N(e)"},
      {"a.b::c[d](e)", "N(a) . N(b) :: N(c) [ N(d) ] ( N(e) )"},
      {"a+=b-=c*=d/=e%=f==g!=h<=i>=j<k>l&&m||!n", "N(a) += N(b) -= N(c) *= N(d) /= N(e) %= N(f) == N(g) != N(h) <= N(i) >= N(j) < N(k) > N(l) && N(m) || ! N(n)"},
      {"end begin x", "W(end) W(begin) N(x)"},
      {"a // line\nb # hash\nc /* block\n */ d", "N(a) N(b) N(c) N(d)"},
      {"<% x %>", "< % N(x) % >"},
      {"\"a\\\"b\" \"\" r\"x\"", "S(a\\\"b) R() N(r) S(x)"},
      {"R\"x\\\" R\"\"", "R(x\\) R()"},
      {"\"\"\"a\"b\"\"\"", "R(a\"b)"},
      {"\"\"\"a\"\"\"\"\"", "R(a\"\")"},
      {"\"\"\"\"\"\"\"\"\"\"X\"\"\"\"\"\"\"\"\"", "R(\"\"X\")"},
      {std::string(16, '"'), "R()"},
      {std::string(25, '"'), "R(" + std::string(9, '"') + ")"},
      {std::string(8, '"') + "a\n\"b" + std::string(8, '"'), "R(a\n\"b)"},
      {"'a' '\\'' '\\x41' 'ab'", "C(a) C(\\') C(\\x41) C(ab)"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Input);
    EXPECT_EQ(Scan(row.Input), row.Tokens);
  }
}

// In page mode, text outside code blocks becomes P tokens. A block may close with %> or %}, and a
// closer outside any block is plain page text.
TEST(KernelLexer, PageTokens) {
  const std::vector<TRow> rows = {
      {"a<%x%>b{%y%}c", "P(a) N(x) P(b) N(y) P(c)"},
      {"<%x%}", "N(x)"},
      {"x%>y<%z", "P(x%>y) N(z)"},
      {"<% \"%>\" %>", "S(%>)"},
      {"<% # c %> still\nx %>tail", "N(x) P(tail)"},
      {"<% /* %> */ y %>", "N(y)"},
      {"<% 'a' %>t", "C(a) P(t)"},
      {"t1<%%>t2", "P(t1) P(t2)"},
      {"", ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Input);
    EXPECT_EQ(Scan(row.Input, true), row.Tokens);
  }
}

TEST(KernelLexer, PositionsCountRowsAndByteColumns) {
  // "\r\n" counts as one line end and a lone "\r" as another. A tab is one column, so c is at
  // (2,1); the string spans a line end, which puts d at row 3, column 3.
  TLexer lexer("a\n  b\r\n\tc \"x\ny\" d\r  e", false, 0);
  const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 2}, {2, 1}, {2, 3}, {3, 3}, {4, 2}};
  for (const auto& [row, col] : expected) {
    TToken token = lexer.Next();
    EXPECT_EQ(token.Pos.Row, row) << token.Text;
    EXPECT_EQ(token.Pos.Col, col) << token.Text;
  }
  EXPECT_EQ(lexer.Next().Kind, Ovrel::tkEof);
}

TEST(KernelLexer, UnclosedTextsAreErrorsAtTheirStart) {
  struct TErrorRow {
    std::string Input;
    std::string Message;
    int Row, Col;
  };
  // Each error stands at the start of the unclosed token, not where the text ran out.
  const std::vector<TErrorRow> rows = {
      {"x \"abc", "string is not closed by '\"'", 0, 2},
      {"\n \"\"\"abc\"\"", "string is not closed by 3 quotes", 1, 1},
      {"/* a\n", "comment '/*' is not closed by '*/'", 0, 0},
      {"'a\n'", "character literal is not closed by an apostrophe", 0, 0},
      {"a $", "unexpected character '$'", 0, 2},
      {"0x", "hexadecimal number '0x' needs digits", 0, 0},
  };
  for (const TErrorRow& row : rows) {
    SCOPED_TRACE(row.Input);
    try {
      Scan(row.Input);
      // Reached only if scanning threw nothing.
      ADD_FAILURE() << "no error";
    } catch (const Ovrel::EOvrError& error) {
      EXPECT_EQ(error.Message(), row.Message);
      EXPECT_EQ(error.Pos().Row, row.Row);
      EXPECT_EQ(error.Pos().Col, row.Col);
    }
  }
}

}  // namespace
