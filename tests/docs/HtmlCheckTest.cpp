// The strict HTML reader that the manual's tests rely on: it must refuse what a browser would
// read differently from the way it is written, and say where.
#include <gtest/gtest.h>

#include <string>

#include "HtmlCheck.h"

namespace {

// The wrapper puts the doctype, html, head and body tags on rows 1 to 4, so the first line of body
// always lands on row 5, which is the row the tests below expect.
std::string Page(const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><meta charset=\"utf-8\"><title>t</title></head>\n<body>\n" +
         body + "\n</body>\n</html>\n";
}

TEST(HtmlCheck, ReadsElementsTextAndAttributes) {
  // The text of an element gathers the text of its children: <br> adds nothing and the <code> adds
  // "c". The numeric reference is resolved to its UTF-8 bytes.
  THtmlDocument doc = ReadHtml(Page("<p id=\"a\" class=\"x run\">1 &lt; 2 &amp;&#x4E2D;<br><code>c</code></p>"));
  ASSERT_EQ(doc.Fault, "");
  const THtmlElement* p = nullptr;
  for (const THtmlElement& element : doc.Elements)
    if (element.Name == "p") p = &element;
  ASSERT_NE(p, nullptr);
  // The literal is split in two so that the hex escape stops after "AD" and does not take the
  // following 'c' into it.
  EXPECT_EQ(p->Text, "1 < 2 &\xE4\xB8\xAD" "c");
  EXPECT_EQ(p->Row, 5);
  EXPECT_EQ(p->Col, 1);
  EXPECT_TRUE(HasClass(*p, "run"));
  EXPECT_FALSE(HasClass(*p, "ru"));
  // Parent is an index into Elements, not a pointer.
  EXPECT_EQ(doc.Elements[p->Parent].Name, "body");
}

TEST(HtmlCheck, RefusesWhatBrowsersReadOtherwise) {
  struct TRow {
    const char* Body;
    const char* Fault;
    int Col;  // on row 5, the body's first line
  };
  const TRow rows[] = {
      {"<p>open", "</body> closes <p>", 0},
      {"<p><b>x</p></b>", "</p> closes <b>", 8},
      {"<p><pre>x</pre></p>", "block element <pre> inside <p>", 4},
      {"<code><div></div></code>", "block element <div> inside <code>", 7},
      {"<li>x</li>", "<li> inside <body>; it belongs in ul or ol", 1},
      {"<table><td>x</td></table>", "<td> inside <table>; it belongs in tr", 8},
      {"<ul>text<li>x</li></ul>", "text directly inside <ul>", 5},
      {"<p class=x>y</p>", "the value of class is not in double quotes", 10},
      {"<p id=\"a\" id=\"b\">y</p>", "attribute id given twice", 11},
      {"a & b", "'&' is not written as &amp;", 3},
      {"a &copy; b", "unknown reference &copy;", 3},
      {"a > b", "'>' in text is not written as &gt;", 3},
      {"<img src=\"x.png\">", "unknown element <img>", 1},
      {"<br></br>", "<br> takes no end tag", 5},
      {"<p/>", "<p/> is not a void element", 1},
      {"<a href=\"#x\"><a href=\"#y\">z</a></a>", "<a> inside <a>", 14},
      {"<!-- a -- b -->", "'--' inside a comment", 1},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Body);
    THtmlDocument doc = ReadHtml(Page(row.Body));
    EXPECT_EQ(doc.Fault, row.Fault);
    // A column of 0 skips the position check. Example: an unclosed <p> is reported at </body>,
    // which lies on row 6. For "<p><b>x</p></b>", columns 1-3 hold <p>, 4-6 hold <b> and 7 holds
    // x, so </p> starts at column 8.
    if (row.Col > 0) {
      EXPECT_EQ(doc.FaultRow, 5);
      EXPECT_EQ(doc.FaultCol, row.Col);
    }
  }
}

// Without a doctype, the fault is placed at the very first character, row 1, column 1.
TEST(HtmlCheck, NeedsTheDoctypeFirst) {
  THtmlDocument doc = ReadHtml("<html lang=\"zh-CN\"><head><title>t</title></head><body></body></html>");
  EXPECT_EQ(doc.Fault, "the text does not begin with <!DOCTYPE html>");
  EXPECT_EQ(doc.FaultRow, 1);
  EXPECT_EQ(doc.FaultCol, 1);
}

}  // namespace
