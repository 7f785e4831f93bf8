/*
 * Checks text against a strict subset of HTML and reads it into a flat list of elements.
 * THtmlReader walks the text once from FPos, choosing among comment, end tag, start tag and text,
 * and keeps the open elements as a stack of indices into the element list. Each element records
 * its parent index, its row and column, its attributes and the text inside it. The first broken
 * rule throws a fault that Read catches; the message and its row and column go into the returned
 * document, which keeps whatever was read before the fault.
 */
#include "HtmlCheck.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

namespace {

// Void elements take no end tag and are never pushed as open; only they may be written
// self-closed, as "<br/>".
const std::set<std::string, std::less<>> VoidElements = {"meta", "br", "hr", "wbr"};
// The h1 to h6 names are in both this list and the phrasing list, so a heading inside a heading
// fails, and so does a div inside one.
const std::set<std::string, std::less<>> BlockElements = {
    "div", "p", "ul", "ol", "li", "table", "thead", "tbody", "tr", "th", "td", "pre", "section", "header",
    "footer", "main", "nav", "h1", "h2", "h3", "h4", "h5", "h6", "hr"};
const std::set<std::string, std::less<>> PhrasingElements = {"a", "b", "i", "em", "strong", "span", "code", "kbd",
                                                             "title", "h1", "h2", "h3", "h4", "h5", "h6"};
// Elements whose text may only be white space: their content is other elements.
const std::set<std::string, std::less<>> ContainerElements = {"html", "head", "ul", "ol", "table", "thead", "tbody", "tr"};
const std::set<std::string, std::less<>> KnownElements = {
    "html", "head", "body", "title", "meta", "style", "main", "header", "footer", "nav", "section", "div", "p",
    "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "table", "thead", "tbody", "tr", "th", "td", "pre",
    "code", "kbd", "b", "i", "em", "strong", "span", "a", "br", "hr", "wbr"};

// The parent an element needs, when it needs one.
std::string RequiredParent(const std::string& Name, const std::string& Parent) {
  // Yields "" when the parent is allowed or the element needs none; otherwise the allowed parents,
  // worded for the message.
  if (Name == "li") return Parent == "ul" || Parent == "ol" ? "" : "ul or ol";
  if (Name == "tr") return Parent == "thead" || Parent == "tbody" || Parent == "table" ? "" : "table, thead or tbody";
  if (Name == "td" || Name == "th") return Parent == "tr" ? "" : "tr";
  if (Name == "thead" || Name == "tbody") return Parent == "table" ? "" : "table";
  if (Name == "head" || Name == "body") return Parent == "html" ? "" : "html";
  if (Name == "title" || Name == "meta" || Name == "style") return Parent == "head" ? "" : "head";
  return "";
}

bool IsNameByte(char c, bool first) {
  // Only lowercase letters may start a name, so "<DIV>" fails as a missing name.
  return (c >= 'a' && c <= 'z') || (!first && ((c >= '0' && c <= '9') || c == '-'));
}

// Encodes a code point as UTF-8; for example 0xA0 from &nbsp; is below 0x800 and gives
// 0xC0|(0xA0>>6) = 0xC2 and then 0x80|(0xA0&0x3F) = 0xA0.
void AppendUtf8(std::string& out, unsigned long Code) {
  if (Code < 0x80) {
    out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    out += static_cast<char>(0xC0 | (Code >> 6));
    out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    out += static_cast<char>(0xE0 | (Code >> 12));
    out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (Code >> 18));
    out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

class THtmlReader {
public:
  explicit THtmlReader(std::string_view Text) : FText(Text) {}
  THtmlDocument Read();

private:
  struct TFault {
    std::string Message;
    size_t Offset;
  };
  // The throw ends the whole read; only Read catches it.
  [[noreturn]] void Fail(const std::string& Message, size_t offset) const { throw TFault{Message, offset}; }
  void Place(size_t offset, int& row, int& col) const;
  bool At(std::string_view what) const { return FText.substr(FPos, what.size()) == what; }
  void ReadDoctype();
  void ReadComment();
  void ReadEndTag();
  void ReadStartTag();
  void ReadAttributes(THtmlElement& element);
  void ReadRawText(const std::string& Name);
  void ReadText();
  std::string ReadName(const char* what);
  std::string Resolve(std::string_view raw, size_t offset, bool inAttribute) const;
  size_t ReadReference(std::string_view raw, size_t at, std::string& out, size_t offset) const;
  void CheckPlacement(const std::string& Name, size_t offset) const;
  const std::string& TopName() const;

  std::string_view FText;
  size_t FPos = 0;
  THtmlDocument FDoc;
  // Indices stay valid as Elements grows, where pointers would not.
  std::vector<size_t> FOpen;  // indices into FDoc.Elements
  bool FHadRoot = false;
};

THtmlDocument THtmlReader::Read() {
  try {
    ReadDoctype();
    while (FPos < FText.size()) {
      // "<!--" must be tested before "</" and "<", which would also match it.
      if (At("<!--")) ReadComment();
      else if (At("</")) ReadEndTag();
      else if (At("<")) ReadStartTag();
      else ReadText();
    }
    // An element left open is reported at the end of the text.
    if (!FOpen.empty()) Fail("<" + TopName() + "> is not closed", FText.size());
    if (!FHadRoot) Fail("no <html> element", FText.size());
  } catch (const TFault& fault) {
    FDoc.Fault = fault.Message;
    Place(fault.Offset, FDoc.FaultRow, FDoc.FaultCol);
  }
  return FDoc;
}

// Rows count the newlines before the offset and columns are 1-based bytes within the line: in
// "ab\ncd", offset 4 gives row 2, column 2.
void THtmlReader::Place(size_t offset, int& row, int& col) const {
  row = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset && i < FText.size(); ++i)
    if (FText[i] == '\n') {
      ++row;
      lineStart = i + 1;
    }
  col = static_cast<int>(offset - lineStart) + 1;
}

void THtmlReader::ReadDoctype() {
  static const std::string_view doctype = "<!DOCTYPE html>";
  // The comparison ignores case but allows nothing before the doctype, not even white space.
  if (FText.size() < doctype.size()) Fail("the text does not begin with <!DOCTYPE html>", 0);
  for (size_t i = 0; i < doctype.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(FText[i])) != std::tolower(static_cast<unsigned char>(doctype[i])))
      Fail("the text does not begin with <!DOCTYPE html>", 0);
  FPos = doctype.size();
}

void THtmlReader::ReadComment() {
  size_t start = FPos;
  // The search starts after "<!--", so the dashes of the opening cannot also serve as the close.
  size_t end = FText.find("-->", FPos + 4);
  if (end == std::string_view::npos) Fail("comment is not closed", start);
  // Any "--" in the body fails, even one that directly precedes the closing "-->".
  if (FText.substr(FPos + 4, end - FPos - 4).find("--") != std::string_view::npos) Fail("'--' inside a comment", start);
  FPos = end + 3;
}

std::string THtmlReader::ReadName(const char* what) {
  size_t start = FPos;
  while (FPos < FText.size() && IsNameByte(FText[FPos], FPos == start)) ++FPos;
  if (FPos == start) Fail(std::string("expected ") + what, start);
  return std::string(FText.substr(start, FPos - start));
}

const std::string& THtmlReader::TopName() const { return FDoc.Elements[FOpen.back()].Name; }

void THtmlReader::ReadEndTag() {
  size_t start = FPos;
  FPos += 2;
  std::string name = ReadName("an element name after '</'");
  while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  if (!At(">")) Fail("end tag </" + name + " is not closed by '>'", start);
  ++FPos;
  // A void element's end tag is refused before the stack is looked at.
  if (VoidElements.count(name)) Fail("<" + name + "> takes no end tag", start);
  if (FOpen.empty()) Fail("</" + name + "> without an open element", start);
  // An end tag that does not match the innermost open element fails; nothing is closed implicitly.
  if (TopName() != name) Fail("</" + name + "> closes <" + TopName() + ">", start);
  FOpen.pop_back();
}

void THtmlReader::CheckPlacement(const std::string& Name, size_t offset) const {
  // At the top level, only a first <html> is allowed.
  if (FOpen.empty()) {
    if (Name != "html" || FHadRoot) Fail("<" + Name + "> outside the <html> element", offset);
    return;
  }
  const std::string& parent = TopName();
  std::string needed = RequiredParent(Name, parent);
  if (!needed.empty()) Fail("<" + Name + "> inside <" + parent + ">; it belongs in " + needed, offset);
  // A block element may not sit in a <p> or in any phrasing element.
  if (BlockElements.count(Name) && (parent == "p" || PhrasingElements.count(parent)))
    Fail("block element <" + Name + "> inside <" + parent + ">", offset);
  if ((parent == "ul" || parent == "ol") && Name != "li") Fail("<" + Name + "> directly inside <" + parent + ">", offset);
  if ((parent == "table" || parent == "thead" || parent == "tbody") && Name != "tr" && Name != "thead" && Name != "tbody")
    Fail("<" + Name + "> directly inside <" + parent + ">", offset);
  if (parent == "tr" && Name != "td" && Name != "th") Fail("<" + Name + "> directly inside <tr>", offset);
  // Every open ancestor is searched, so an <a> nested deeper within another <a> fails too.
  if (Name == "a")
    for (size_t index : FOpen)
      if (FDoc.Elements[index].Name == "a") Fail("<a> inside <a>", offset);
}

void THtmlReader::ReadStartTag() {
  size_t start = FPos;
  ++FPos;
  THtmlElement element;
  element.Name = ReadName("an element name after '<'");
  if (!KnownElements.count(element.Name)) Fail("unknown element <" + element.Name + ">", start);
  // The position recorded is that of the '<'.
  Place(start, element.Row, element.Col);
  ReadAttributes(element);
  bool selfClosed = At("/>");
  if (selfClosed && !VoidElements.count(element.Name)) Fail("<" + element.Name + "/> is not a void element", start);
  FPos += selfClosed ? 2 : 1;
  // Placement is checked only after the whole tag is read, so a syntax fault in the attributes is
  // reported first.
  CheckPlacement(element.Name, start);
  if (element.Name == "html") FHadRoot = true;
  // The root gets -1 as its parent.
  element.Parent = FOpen.empty() ? -1 : static_cast<int>(FOpen.back());
  FDoc.Elements.push_back(std::move(element));
  // The name is copied from the stored element because the local one has been moved from.
  const std::string name = FDoc.Elements.back().Name;
  if (VoidElements.count(name)) return;
  FOpen.push_back(FDoc.Elements.size() - 1);
  // The contents of <style> are taken raw, and FPos is left on "</style>" so the main loop's
  // end-tag reading closes it.
  if (name == "style") ReadRawText(name);
}

void THtmlReader::ReadAttributes(THtmlElement& element) {
  for (;;) {
    // Each attribute must follow at least one space or newline; a tab counts as neither and fails.
    size_t blanks = FPos;
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\n')) ++FPos;
    if (At(">") || At("/>")) return;
    if (FPos >= FText.size()) Fail("start tag <" + element.Name + "> is not closed", FPos);
    if (FPos == blanks) Fail("attributes must be separated by blanks", FPos);
    size_t nameAt = FPos;
    std::string name = ReadName("an attribute name");
    std::string value;
    if (At("=")) {
      ++FPos;
      // Without '=' an attribute gets an empty value; with one, the value must be in double
      // quotes.
      if (!At("\"")) Fail("the value of " + name + " is not in double quotes", FPos);
      size_t open = ++FPos;
      size_t close = FText.find('"', open);
      if (close == std::string_view::npos) Fail("the value of " + name + " is not closed", open);
      std::string_view raw = FText.substr(open, close - open);
      // A '<' in a value fails here; a bare '>' fails later, in Resolve.
      if (raw.find('<') != std::string_view::npos) Fail("'<' in the value of " + name, open);
      value = Resolve(raw, open, true);
      FPos = close + 1;
    }
    // A second attribute of the same name fails, pointing at that attribute's name.
    if (!element.Attributes.emplace(name, value).second) Fail("attribute " + name + " given twice", nameAt);
  }
}

void THtmlReader::ReadRawText(const std::string& Name) {
  std::string end = "</" + Name + ">";
  // Raw text is neither checked nor resolved, and it is given only to the <style> element, not to
  // its ancestors.
  size_t close = FText.find(end, FPos);
  if (close == std::string_view::npos) Fail("<" + Name + "> is not closed", FPos);
  FDoc.Elements[FOpen.back()].Text = std::string(FText.substr(FPos, close - FPos));
  FPos = close;
}

void THtmlReader::ReadText() {
  size_t start = FPos;
  // The find returns npos when there is no '<', and the min turns that into the end of the text.
  size_t end = std::min(FText.find('<', FPos), FText.size());
  std::string_view raw = FText.substr(start, end - start);
  size_t gt = raw.find('>');
  if (gt != std::string_view::npos) Fail("'>' in text is not written as &gt;", start + gt);
  FPos = end;
  if (FOpen.empty()) {
    if (raw.find_first_not_of(" \t\r\n") != std::string_view::npos) Fail("text outside the <html> element", start);
    return;
  }
  // Container elements may hold only white space directly.
  if (ContainerElements.count(TopName()) && raw.find_first_not_of(" \t\r\n") != std::string_view::npos)
    Fail("text directly inside <" + TopName() + ">", start);
  std::string text = Resolve(raw, start, false);
  // Text goes to every open element, so an element's Text gathers all the text inside it:
  // "<p>a<b>c</b></p>" gives p "ac" and b "c".
  for (size_t index : FOpen) FDoc.Elements[index].Text += text;
}

std::string THtmlReader::Resolve(std::string_view raw, size_t offset, bool inAttribute) const {
  std::string out;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == '&') {
      i = ReadReference(raw, i, out, offset);
    } else {
      // A bare '>' in plain text has already failed in ReadText, so this check matters only for
      // attributes.
      if (inAttribute && raw[i] == '>') Fail("'>' in an attribute value is not written as &gt;", offset + i);
      out += raw[i++];
    }
  }
  return out;
}

// A named reference of the few the manual uses, or a decimal or hexadecimal one.
size_t THtmlReader::ReadReference(std::string_view raw, size_t at, std::string& out, size_t offset) const {
  static const std::map<std::string, unsigned long, std::less<>> named = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}};
  size_t semicolon = raw.find(';', at);
  // The ';' must be at most 10 bytes after the '&', so numeric references keep at most 8 digits;
  // 99999999 fits unsigned long before the range check.
  if (semicolon == std::string_view::npos || semicolon - at > 10) Fail("'&' is not written as &amp;", offset + at);
  std::string_view name = raw.substr(at + 1, semicolon - at - 1);
  unsigned long code = 0;
  // A lone "&#;" has a one-byte name and fails as an unknown name.
  if (name.size() > 1 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string digits(name.substr(hex ? 2 : 1));
    if (digits.empty() || digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") != std::string::npos)
      Fail("bad character reference &" + std::string(name) + ";", offset + at);
    code = std::stoul(digits, nullptr, hex ? 16 : 10);
    // Zero, values above 0x10FFFF and surrogates such as &#xD800; are refused.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      Fail("character reference &" + std::string(name) + "; names no character", offset + at);
  } else {
    auto found = named.find(name);
    if (found == named.end()) Fail("unknown reference &" + std::string(name) + ";", offset + at);
    code = found->second;
  }
  AppendUtf8(out, code);
  // Resolve resumes just after the ';'.
  return semicolon + 1;
}

}  // namespace

THtmlDocument ReadHtml(std::string_view Text) { return THtmlReader(Text).Read(); }

bool HasClass(const THtmlElement& element, std::string_view Name) {
  auto found = element.Attributes.find("class");
  if (found == element.Attributes.end()) return false;
  std::string_view words = found->second;
  // Words are split on single spaces, and testing start <= size also compares an empty final word:
  // value "a b" with Name "b" compares "a" and then "b", and an empty Name matches the value "" or
  // a value with a doubled or trailing space.
  for (size_t start = 0; start <= words.size();) {
    size_t end = std::min(words.find(' ', start), words.size());
    if (words.substr(start, end - start) == Name) return true;
    start = end + 1;
  }
  return false;
}
