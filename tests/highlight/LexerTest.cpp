// The lexer's tokens and end states, line by line, in both modes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LexerTestKit.h"
#include "synOvrel.h"

namespace {

using std::string;
using Tokens = std::vector<string>;

// Put in EndQuoteCount when a case does not check the quote count at its end.
constexpr int AnyCount = -1;

struct TLexerCase {
  bool ServerPage;
  std::vector<string> Lines;
  Tokens Expected;
  TRangeState EndRange;
  int EndQuoteCount = AnyCount;
};

// A script case with a blank before its first line: the blank and the blanks and line breaks
// the line starts with are one token, and no other token changes. The whole-line path takes a
// line's first token by the token scanner, but a token after a blank by its own loop.
TLexerCase AfterBlank(TLexerCase row) {
  // For example, {""} expecting {} becomes {" "} expecting {"W: "}, and {"\n\n"} expecting
  // {"W:\n", "W:\n"} becomes " \n\n" expecting {"W: \n\n"}.
  row.Lines[0].insert(0, " ");
  Tokens& expected = row.Expected;
  string blanks = "W: ";
  auto first = expected.begin();
  // This gathers the bytes of every leading space token after the new blank. Erase then drops
  // those tokens, and insert puts the merged token at the front.
  for (; first != expected.end() && first->rfind("W:", 0) == 0; ++first) blanks += first->substr(2);
  expected.insert(expected.erase(expected.begin(), first), blanks);
  return row;
}

void RunCase(const TLexerCase& row) {
  string trace;
  // Line breaks are shown as the two characters "\n", so a failing case's lines stay on one trace
  // line.
  for (const string& line : row.Lines) trace += line + "\\n";
  SCOPED_TRACE(trace);
  for (TScanPath path : {spTokens, spWholeLines}) {
    SCOPED_TRACE(ScanPathName(path));
    // Each path uses a fresh highlighter, so no range or line state carries from one path into the
    // other.
    TSynOvrel highlighter(nullptr);
    highlighter.SetIsOvp(row.ServerPage);
    TEditorDriver editor(highlighter, path);
    EXPECT_EQ(editor.Scan(row.Lines), row.Expected);
    TLineState end = LastLineState(highlighter);
    EXPECT_EQ(end.Range, row.EndRange);
    if (row.EndQuoteCount != AnyCount) {
      EXPECT_EQ(end.QuoteCount, row.EndQuoteCount);
    }
    // The highlighter's current range after the last line must match the range recorded in its
    // last line state.
    EXPECT_EQ(highlighter.CurrentRange(), row.EndRange);
  }
}

// Every case runs through both of the lexer's ways through a line: the editor colours whole
// lines, and its callers also ask token by token. Script cases run again after a blank.
void RunCases(const std::vector<TLexerCase>& cases) {
  for (const TLexerCase& row : cases) {
    RunCase(row);
    // Only script cases are rerun. The merging rule in AfterBlank is stated for a blank before
    // script, not before page text.
    if (!row.ServerPage) {
      SCOPED_TRACE("after a blank");
      RunCase(AfterBlank(row));
    }
  }
}

// These name the ServerPage field, so the table rows read as plain or page.
const bool Plain = false;
const bool Page = true;

// The rows show where a number stops. "3.14" is number, dot, number; "1e5" is a number and then
// the identifier e5; "0x" alone is a number; a hex number stops at the first non-hex letter. In
// "-1" the minus sign is an unknown token.
TEST(SynOvrelLexer, WordsNumbersAndSymbols) {
  RunCases({
      {Plain, {""}, {}, rsScript},
      {Plain, {"int x = 0x1F;"},
       {"K:int", "W: ", "I:x", "W: ", "U:=", "W: ", "N:0x1F", "U:;"}, rsScript},
      {Plain, {"Int"}, {"I:Int"}, rsScript},
      {Plain, {"__here__ object extend __events__ objects"},
       {"K:__here__", "W: ", "K:object", "W: ", "K:extend", "W: ", "K:__events__", "W: ",
        "I:objects"}, rsScript},
      {Plain, {"_x9 r R"}, {"I:_x9", "W: ", "I:r", "W: ", "I:R"}, rsScript},
      {Plain, {"3.14"}, {"N:3", "U:.", "N:14"}, rsScript},
      {Plain, {"1e5"}, {"N:1", "I:e5"}, rsScript},
      {Plain, {"0x"}, {"N:0x"}, rsScript},
      {Plain, {"0XfFg 007 9abc -1"},
       {"N:0XfF", "I:g", "W: ", "N:007", "W: ", "N:9", "I:abc", "W: ", "U:-", "N:1"}, rsScript},
      {Plain, {"a/b"}, {"I:a", "U:/", "I:b"}, rsScript},
      {Plain, {"%> <%"}, {"U:%", "U:>", "W: ", "U:<", "U:%"}, rsScript},
  });
}

// function, super, list and hash are names, not keywords: they colour as identifiers, and the
// operator in as the keyword it is.
TEST(SynOvrelLexer, FunctionValuesSuperAndIn) {
  RunCases({
      {Plain, {"function f = function(int a, b = 2) { return a - b; };"},
       {"I:function", "W: ", "I:f", "W: ", "U:=", "W: ", "I:function", "U:(", "K:int", "W: ", "I:a", "U:,",
        "W: ", "I:b", "W: ", "U:=", "W: ", "N:2", "U:)", "W: ", "U:{", "W: ", "K:return", "W: ", "I:a", "W: ",
        "U:-", "W: ", "I:b", "U:;", "W: ", "U:}", "U:;"},
       rsScript},
      {Plain, {"super(x in l); super.add(h)"},
       {"I:super", "U:(", "I:x", "W: ", "K:in", "W: ", "I:l", "U:)", "U:;", "W: ", "I:super", "U:.", "I:add",
        "U:(", "I:h", "U:)"},
       rsScript},
      {Plain, {"list l; hash h;"}, {"I:list", "W: ", "I:l", "U:;", "W: ", "I:hash", "W: ", "I:h", "U:;"}, rsScript},
  });
}

// Control bytes below the space join a blank token, while 0x7F is unknown. "\r\n" is one break,
// but "\n\n" and "\r\r" break twice. Blanks on both sides of a break merge with it into one token.
TEST(SynOvrelLexer, SpacesAndLineBreaks) {
  RunCases({
      {Plain, {"\t\x01x \x7F"}, {"W:\t\x01", "I:x", "W: ", "U:\x7F"}, rsScript},
      {Plain, {"a\r\n"}, {"I:a", "W:\r\n"}, rsScript},
      {Plain, {"\n\n"}, {"W:\n", "W:\n"}, rsScript},
      {Plain, {"\r\rb"}, {"W:\r", "W:\r", "I:b"}, rsScript},
      {Plain, {"a \r\n b"}, {"I:a", "W: \r\n ", "I:b"}, rsScript},
  });
}

TEST(SynOvrelLexer, Comments) {
  RunCases({
      {Plain, {"x # c %> d"}, {"I:x", "W: ", "C:# c %> d"}, rsScript},
      {Plain, {"#"}, {"C:#"}, rsScript},
      {Plain, {"// c\r\n"}, {"C:// c", "W:\r\n"}, rsScript},
      {Plain, {"/* a /* b */x"}, {"C:/*", "C: a /* b */", "I:x"}, rsScript},
      {Plain, {"/**/"}, {"C:/*", "C:*/"}, rsScript},
      {Plain, {"/*"}, {"C:/*"}, rsBlockComment},
      {Plain, {"/* a", "", "b", "c */ x"},
       {"C:/*", "C: a", "|", "|", "C:b", "|", "C:c */", "W: ", "I:x"}, rsScript},
      {Plain, {"/* a\r\n", "*/"}, {"C:/*", "C: a", "W:\r\n", "|", "C:*/"}, rsScript},
  });
}

// The opening run of quotes is its own token. One quote opens an escaped string, and "" is a whole
// empty string with count 2. Three or more open a raw string that only a run at least as long
// closes. For example, """a"""" closes at the run of four, while """"""a""""" stays rsRawString
// with count 6. R" opens a string without escapes, and a lowercase r is an identifier.
TEST(SynOvrelLexer, Strings) {
  RunCases({
      {Plain, {R"("a\"b" x)"}, {R"(S:")", R"(S:a\"b")", "W: ", "I:x"}, rsScript, 1},
      {Plain, {R"("a\\" x)"}, {R"(S:")", R"(S:a\\")", "W: ", "I:x"}, rsScript},
      {Plain, {R"("")"}, {R"(S:"")"}, rsScript, 2},
      {Plain, {R"(R"" x)"}, {R"(S:R"")", "W: ", "I:x"}, rsScript, 2},
      {Plain, {R"("""a"""")"}, {R"(S:""")", R"(S:a"""")"}, rsScript, 3},
      {Plain, {R"("""a""b""" x)"}, {R"(S:""")", R"(S:a""b""")", "W: ", "I:x"}, rsScript},
      {Plain, {R"(""""a"""""" x)"}, {R"(S:"""")", R"(S:a"""""")", "W: ", "I:x"}, rsScript, 4},
      {Plain, {R"(""""""a"""""b"""""")"}, {R"(S:"""""")", R"(S:a"""""b"""""")"}, rsScript, 6},
      {Plain, {R"(""""""a""""")"}, {R"(S:"""""")", R"(S:a""""")"}, rsRawString, 6},
      {Plain, {R"(R"a\"b")"}, {R"(S:R")", R"(S:a\")", "I:b", R"(S:")"}, rsString, 1},
      {Plain, {R"(r"a")"}, {"I:r", R"(S:")", R"(S:a")"}, rsScript},
      {Plain, {R"(R"""a"""b)"}, {R"(S:R""")", R"(S:a""")", "I:b"}, rsScript, 3},
      {Plain, {R"("abc\)"}, {R"(S:")", R"(S:abc\)"}, rsString, 1},
      {Plain, {"\"ab\r\n"}, {R"(S:")", "S:ab", "W:\r\n"}, rsString, 1},
      {Plain, {R"("ab)", "cd", R"(e" f)"},
       {R"(S:")", "S:ab", "|", "S:cd", "|", R"(S:e")", "W: ", "I:f"}, rsScript},
      {Plain, {R"(x = """abc)", R"(de"" """" x)"},
       {"I:x", "W: ", "U:=", "W: ", R"(S:""")", "S:abc", "|", R"(S:de"" """")", "W: ", "I:x"},
       rsScript, 3},
      {Plain, {R"(""")"}, {R"(S:""")"}, rsRawString, 3},
  });
}

// Character literals accept hex escapes of any length and several characters. An unclosed one ends
// with its line, and the next line is script again.
TEST(SynOvrelLexer, CharacterLiterals) {
  RunCases({
      {Plain, {R"('\x41'z)"}, {R"(H:'\x41')", "I:z"}, rsScript},
      {Plain, {R"('\x4'z)"}, {R"(H:'\x4')", "I:z"}, rsScript},
      {Plain, {R"('\x414')"}, {R"(H:'\x414')"}, rsScript},
      {Plain, {R"('\'' x)"}, {R"(H:'\'')", "W: ", "I:x"}, rsScript},
      {Plain, {R"('abc' "s")"}, {"H:'abc'", "W: ", R"(S:")", R"(S:s")"}, rsScript},
      {Plain, {"'ab", "x"}, {"H:'ab", "|", "I:x"}, rsScript},
      {Plain, {R"('\)", "y"}, {R"(H:'\)", "|", "I:y"}, rsScript},
      {Plain, {"'a\r\n"}, {"H:'a", "W:\r\n"}, rsScript},
  });
}

// GBK: 0xD6 0xD0 is one character; 0x95 0x5C has a trail byte equal to a backslash and
// 0x81 0x7B one equal to "{".
TEST(SynOvrelLexer, DoubleByteCharacters) {
  // Outside literals, a lead byte takes the next byte with it, even a line break, while 0x80 and
  // 0xFF stand alone. Inside strings, character literals and page text, the rows expect a trail
  // byte equal to a backslash or "{" to keep its meaning as an escape or a delimiter.
  RunCases({
      {Plain, {"\xD6\xD0x"}, {"U:\xD6\xD0", "I:x"}, rsScript},
      {Plain, {"a\x81"}, {"I:a", "U:\x81"}, rsScript},
      {Plain, {"\x80\xFF"}, {"U:\x80", "U:\xFF"}, rsScript},
      {Plain, {"\x81\n"}, {"U:\x81\n"}, rsScript},
      {Plain, {"\"\x95\\\"x\" y"}, {R"(S:")", "S:\x95\\\"x\"", "W: ", "I:y"}, rsScript},
      {Plain, {"R\"\x95\\\"x"}, {R"(S:R")", "S:\x95\\\"", "I:x"}, rsScript},
      {Plain, {"/*\x81*/"}, {"C:/*", "C:\x81*/"}, rsScript},
      {Plain, {"'\x95\\''x"}, {"H:'\x95\\''", "I:x"}, rsScript},
      {Page, {"\x81{%x"}, {"T:\x81{%", "I:x"}, rsScript},
  });
}

// Bytes after a zero are not scanned. A string cut off by the zero stays open as rsString, and a
// lead byte before the zero stands alone.
TEST(SynOvrelLexer, ZeroByteEndsLineText) {
  for (TScanPath path : {spTokens, spWholeLines}) {
    SCOPED_TRACE(ScanPathName(path));
    TSynOvrel highlighter(nullptr);
    TEditorDriver editor(highlighter, path);
    EXPECT_EQ(editor.Scan({string("ab\0cd", 5)}), Tokens({"I:ab"}));
    EXPECT_EQ(editor.Scan({string("\"x\0\"", 4)}), Tokens({R"(S:")", "S:x"}));
    EXPECT_EQ(LastLineState(highlighter).Range, rsString);
    EXPECT_EQ(editor.Scan({string("\x81\0x", 3)}), Tokens({"U:\x81"}));
  }
}

// "<%" and "{%" join the page text before them and open script. "%>" and "%}" close it as a
// separate text token. Delimiters inside comments, strings and character literals close nothing,
// and a "#" comment keeps the line in script. A delimiter split across two lines does not open
// script.
TEST(SynOvrelLexer, ServerPages) {
  RunCases({
      {Page, {"<html>", "<% x", "%> tail"},
       {"T:<html>", "|", "T:<%", "W: ", "I:x", "|", "T:%>", "T: tail"}, rsPageText},
      {Page, {"<%", "x%>y<%z"}, {"T:<%", "|", "I:x", "T:%>", "T:y<%", "I:z"}, rsScript},
      {Page, {"{%a%}b<%c%>"}, {"T:{%", "I:a", "T:%}", "T:b<%", "I:c", "T:%>"}, rsPageText},
      {Page, {"<%", "%>"}, {"T:<%", "|", "T:%>"}, rsPageText},
      {Page, {"a%>b<", "%"}, {"T:a%>b<", "|", "T:%"}, rsPageText},
      {Page, {"<%ab%"}, {"T:<%", "I:ab", "U:%"}, rsScript},
      {Page, {"<% # c %> d"}, {"T:<%", "W: ", "C:# c %> d"}, rsScript},
      {Page, {"<% /* %> */ %>"}, {"T:<%", "W: ", "C:/*", "C: %> */", "W: ", "T:%>"}, rsPageText},
      {Page, {"<% /* %>", "%> */%>"}, {"T:<%", "W: ", "C:/*", "C: %>", "|", "C:%> */", "T:%>"},
       rsPageText},
      {Page, {R"(<% "%>" %>)"}, {"T:<%", "W: ", R"(S:")", R"(S:%>")", "W: ", "T:%>"}, rsPageText},
      {Page, {"<% '%>' %>"}, {"T:<%", "W: ", "H:'%>'", "W: ", "T:%>"}, rsPageText},
      {Page, {"<% \"\"\"", "%>\"\"\"%>"}, {"T:<%", "W: ", R"(S:""")", "|", R"(S:%>""")", "T:%>"},
       rsPageText},
      {Page, {"a\r\n", "<%\r\n"}, {"T:a", "W:\r\n", "|", "T:<%", "W:\r\n"}, rsScript},
  });
}

// None of the delimiters holds a letter, so ignoring tag case changes no token.
TEST(SynOvrelLexer, TagCaseChangesNoToken) {
  // Upper-case letters stand next to every kind of delimiter, across three lines.
  const std::vector<string> page = {"<P>{%a%}B<%C%>", "<% X %} Y {%", "%>"};
  TSynOvrel caseless(nullptr), exact(nullptr);
  exact.SetIgnoreTagCase(false);
  caseless.SetIsOvp(true);
  exact.SetIsOvp(true);
  // A new highlighter ignores tag case, so caseless keeps its default.
  EXPECT_EQ(TEditorDriver(caseless).Scan(page), TEditorDriver(exact).Scan(page));
}

}  // namespace
