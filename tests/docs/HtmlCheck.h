#pragma once
// A strict reader for the manual's HTML. It accepts the HTML5 syntax in its explicit form only:
// every element that is not void closed by its own end tag, properly nested, attribute values in
// double quotes, '<', '>' and '&' in text only as references, and block content never inside
// paragraphs or phrasing elements (where a browser would close or move elements on its own).
// What it accepts, every browser reads as the same tree. It answers the elements it read, or the
// first fault with its row and column.

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct THtmlElement {
  std::string Name;
  std::map<std::string, std::string> Attributes;  // values with their references resolved
  std::string Text;                                // the text inside, references resolved
  int Parent = -1;                                 // index of the enclosing element, -1 for the root
  int Row = 0;                                     // where its start tag begins, counted from 1
  int Col = 0;
};

struct THtmlDocument {
  std::vector<THtmlElement> Elements;  // in document order
  std::string Fault;                   // empty when the text is well-formed
  int FaultRow = 0;
  int FaultCol = 0;
};

THtmlDocument ReadHtml(std::string_view Text);

// True when element's attribute "class" holds Name as one of its words.
bool HasClass(const THtmlElement& element, std::string_view Name);
