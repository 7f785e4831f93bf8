// scriptToHTML: the HTML gives back its input exactly once the tags are removed and the entities
// decoded, and it colours every token as the editor does. The editor's way is taken from the
// highlighter driven token by token (StartLine, NextToken), as the editor component drives it,
// with the kernel's keyword list, and the colours are written down here from the editor's
// attribute table.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "HtmlPlainText.h"
#include "OvrHtml.h"
#include "OvrLex.h"
#include "ovru.h"
#include "synOvrel.h"

using namespace Ovrel;

namespace {

std::string StyleOfKind(int kind) {
  switch (kind) {
    case ::tkComment: return "color:#808000";
    case ::tkKey: return "font-weight:bold";
    case ::tkString: case ::tkChar: return "color:#000080";
    case ::tkNumber: return "color:#FF8040";
    case ::tkText: return "color:#808080";
    default: return "";
  }
}

std::string Escaped(std::string_view Text) {
  std::string out;
  for (char c : Text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\0': out += "&#0;"; break;
      default: out += c;
    }
  }
  return out;
}

// Cuts a text into lines as the editor does: a line ends at CR, LF or CR LF. Breaks receives the
// line ends.
std::vector<std::string> Lines(std::string_view Text, std::vector<std::string>* breaks = nullptr) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') {
      lines.back() += Text[i];
      continue;
    }
    size_t length = Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n' ? 2 : 1;
    if (breaks) breaks->push_back(std::string(Text.substr(i, length)));
    i += length - 1;
    lines.emplace_back();
  }
  return lines;
}

// The HTML of what the editor shows: every line scanned by one highlighter, line numbers from 0.
std::string EditorHtml(std::string_view Text, bool pageMode) {
  TSynOvrel lexer(nullptr);
  lexer.SetIsOvp(pageMode);
  std::vector<std::string> breaks;
  std::vector<std::string> lines = Lines(Text, &breaks);
  std::string out;
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    lexer.StartLine(line, static_cast<int32_t>(n));
    for (; !lexer.AtLineEnd(); lexer.NextToken()) {
      std::string style = StyleOfKind(lexer.CurrentTokenKind());
      std::string token = Escaped(lexer.TokenText());
      out += style.empty() ? token : "<span style=\"" + style + "\">" + token + "</span>";
    }
    out += Escaped(std::string_view(line).substr(static_cast<size_t>(lexer.TokenStart())));
    if (n < breaks.size()) out += breaks[n];
  }
  return out;
}

// Removes the tags and decodes the entities; a fault in the HTML is named at the end.
std::string PlainText(std::string_view html) {
  std::string out;
  if (!::PlainText(html, out)) out += "(bad html)";
  return out;
}

class ScriptToHtmlTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { SetKeywordList(KeywordListText()); }
};

// Texts built from the pieces where the lexer's rules meet: quote runs, escapes, comment and
// script delimiters, GBK characters (one with a backslash as its second byte), a lone lead byte,
// zero bytes and every kind of line end.
std::string RandomText(std::mt19937& random) {
  static const std::string pieces[] = {
      "\"", "\"\"", "\"\"\"", "\"\"\"\"\"\"\"\"", "'", "'\\x4", "\\", "/*", "*/", "/", "//", "#", "<%",
      "%>", "{%", "%}", "R\"", "r\"", "0x1F", "0x", "12", "3.5", "int", "while", "include", "Int", "name_1",
      " ", "\t", "\r", "\n", "\r\n", "\n\r", std::string("\0", 1), "\xB0\xA1", "\xCA\x5C", "\x81", "<", ">",
      "&", "&amp;", "=", ";", "x",
  };
  std::string text;
  int count = static_cast<int>(random() % 40);
  for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
  return text;
}

TEST_F(ScriptToHtmlTest, ColoursAsTheEditorAndGivesBackTheInput) {
  std::mt19937 random(2024);
  for (int round = 0; round < 4000; ++round) {
    std::string text = RandomText(random);
    bool page = round % 2 == 1;
    SCOPED_TRACE(::testing::PrintToString(text) + (page ? " as a page" : " as a script"));
    std::string html = ScriptToHtml(text, page);
    ASSERT_EQ(html, EditorHtml(text, page));
    ASSERT_EQ(PlainText(html), text);
    std::vector<std::string> inBreaks, outBreaks;
    ASSERT_EQ(Lines(html, &outBreaks).size(), Lines(text, &inBreaks).size());
    ASSERT_EQ(outBreaks, inBreaks);
    ASSERT_EQ(html.find('\0'), std::string::npos);
  }
}

TEST_F(ScriptToHtmlTest, TokensOfOneLine) {
  struct TRow {
    std::string Text;
    bool Page;
    std::string Html;
  } rows[] = {
      {"", false, ""},
      {"int x = 0x1F;", false,
       "<span style=\"font-weight:bold\">int</span> x = <span style=\"color:#FF8040\">0x1F</span>;"},
      {"a<b && \"q\"", false,
       "a&lt;b &amp;&amp; <span style=\"color:#000080\">&quot;</span><span style=\"color:#000080\">q&quot;</span>"},
      {"'c' # note", false, "<span style=\"color:#000080\">'c'</span> <span style=\"color:#808000\"># note</span>"},
      {"<p>x%>", true, "<span style=\"color:#808080\">&lt;p&gt;x%&gt;</span>"},
      {"x%>y<%z", false, "x%&gt;y&lt;%z"},
      {std::string("a\0b\"", 4), false, "a&#0;b&quot;"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.Text));
    EXPECT_EQ(ScriptToHtml(row.Text, row.Page), row.Html);
  }
}

// The lexer is renewed where a line ends in the state a text starts in; texts of many lines,
// with comments, strings and page text running across such places, still come out as the
// editor shows them.
TEST_F(ScriptToHtmlTest, LongTextsAsTheEditorShowsThem) {
  const std::string patterns[] = {
      "int x = 1; # one\n", "/* a comment\nover lines */ y\r\n", "\"\"\"a long\r\nstring\"\"\" + s\n",
      "<p>page text</p>\n<% if (a) { %>\n", "\"unclosed\n", "plain\r",
  };
  std::mt19937 random(5);
  for (bool page : {false, true}) {
    std::string text;
    while (text.size() < 3000000) text += patterns[random() % std::size(patterns)];
    SCOPED_TRACE(page ? "page" : "script");
    std::string html = ScriptToHtml(text, page);
    EXPECT_TRUE(html == EditorHtml(text, page));
    EXPECT_TRUE(PlainText(html) == text);
  }
}

// Through the real library, the way the editor's copy command asks: the selection between two
// runs of eight quotes comes back unchanged, whatever quotes it begins or ends with.
class CopyAsHtmlTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so"); }
};

TEST_F(CopyAsHtmlTest, SelectionBetweenQuoteRunsComesBack) {
  const std::string rows[] = {
      "",       "\"",        "\"\"",          "\"\"\"\"\"\"\"",    "\"abc",        "abc\"",
      "\"x\"",  "\"\"\"\"\"\"\"y", "y\"\"\"\"\"\"\"", "a\"\"\"b\"\"\"\"\"\"\"c", "line 1\r\n\"line\" 2\r\n",
      "<% x %>", "\\\"",      "\xB0\xA1\xCA\x5C\"",
  };
  for (const std::string& selection : rows) {
    for (int mode : {0, 1}) {
      SCOPED_TRACE(::testing::PrintToString(selection) + " mode " + std::to_string(mode));
      TOvrEngine engine(nullptr);
      std::string script = "return scriptToHTML(\"\"\"\"\"\"\"\"" + selection + "\"\"\"\"\"\"\"\", " + std::to_string(mode) + ")";
      ASSERT_TRUE(engine.Execute(script, false)) << engine.ErrorReport();
      EXPECT_EQ(PlainText(engine.ResultText()), selection);
      EXPECT_EQ(engine.ResultText(), ScriptToHtml(selection, mode == 1));
    }
  }
}

TEST_F(CopyAsHtmlTest, BadModeIsAnErrorAtTheCall) {
  TOvrEngine engine(nullptr);
  EXPECT_FALSE(engine.Execute("string s = \"x\";\nreturn  scriptToHTML(s, 3);", false));
  EXPECT_EQ(engine.ErrorName(), "ValueError");
  EXPECT_EQ(engine.ErrorMessage(), "scriptToHTML(): mode 3 is neither 0 (script) nor 1 (server page)");
  EXPECT_EQ(engine.ErrorRow(), 2);
  EXPECT_EQ(engine.ErrorCol(), 9);
}

}  // namespace
