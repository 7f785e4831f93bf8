// The built manual (docs/documents/index.htm beside the program): well-formed HTML in UTF-8 that
// needs nothing outside itself, listing exactly the kernel's words, built-ins and errors, naming
// every example script, and showing for each runnable sample the output the kernel really gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "HtmlCheck.h"
#include "OvrError.h"
#include "OvrLex.h"
#include "OvrLib.h"
#include "ovru.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, and IsWellFormed reports that as a manual
// that was not built.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string& ManualText() {
  // Function-local statics read and parse the manual once and share the result with every test.
  static const std::string text = ReadFile(fs::path(OVR_OUT_DIR) / "docs" / "documents" / "index.htm");
  return text;
}

const THtmlDocument& Manual() {
  static const THtmlDocument doc = ReadHtml(ManualText());
  return doc;
}

// Parent must point into doc.Elements, because its index comes from pointer arithmetic. A null
// Parent selects top-level elements (Parent -1). Only direct children are returned, in document
// order.
std::vector<const THtmlElement*> Children(const THtmlDocument& doc, const THtmlElement* Parent, const std::string& Name) {
  std::vector<const THtmlElement*> found;
  int parent = Parent ? static_cast<int>(Parent - doc.Elements.data()) : -1;
  for (const THtmlElement& element : doc.Elements)
    if (element.Parent == parent && element.Name == Name) found.push_back(&element);
  return found;
}

// A linear scan that returns the first element carrying that id, or null.
const THtmlElement* ById(const THtmlDocument& doc, const std::string& id) {
  for (const THtmlElement& element : doc.Elements) {
    auto found = element.Attributes.find("id");
    if (found != element.Attributes.end() && found->second == id) return &element;
  }
  return nullptr;
}

// The texts of the cells of each body row of a table.
std::vector<std::vector<std::string>> BodyRows(const THtmlDocument& doc, const THtmlElement* table) {
  // Only rows under <tbody> and only <td> cells are taken, so <thead> rows and <th> cells are not
  // counted. A row without <td> still adds an empty entry, which keeps row counts aligned.
  std::vector<std::vector<std::string>> rows;
  for (const THtmlElement* body : Children(doc, table, "tbody"))
    for (const THtmlElement* row : Children(doc, body, "tr")) {
      rows.emplace_back();
      for (const THtmlElement* cell : Children(doc, row, "td")) rows.back().push_back(cell->Text);
    }
  return rows;
}

bool IsValidUtf8(std::string_view Text, size_t& badOffset) {
  for (size_t i = 0; i < Text.size();) {
    unsigned char c = static_cast<unsigned char>(Text[i]);
    // The lead byte decides how many continuation bytes follow. For example, 0xE4 needs 2, a byte
    // below 0x80 needs none, and 0x80-0xC1 or 0xF5 and above give -1, which is rejected.
    int trail = c < 0x80 ? 0 : (c >= 0xC2 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : (c >= 0xF0 && c <= 0xF4) ? 3 : -1;
    // This keeps the continuation bytes inside the text: a lone 0xE4 as the last byte fails here,
    // and its offset is reported.
    bool ok = trail >= 0 && i + trail < Text.size();
    // Every continuation byte must have the form 10xxxxxx.
    for (int k = 1; ok && k <= trail; ++k) ok = (static_cast<unsigned char>(Text[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      badOffset = i;
      return false;
    }
    i += trail + 1;
  }
  return true;
}

TEST(ManualHtml, IsWellFormed) {
  ASSERT_FALSE(ManualText().empty()) << "the manual was not built";
  const THtmlDocument& doc = Manual();
  EXPECT_EQ(doc.Fault, "") << "at row " << doc.FaultRow << " col " << doc.FaultCol;
}

TEST(ManualHtml, IsUtf8WithCharsetDeclaration) {
  size_t bad = 0;
  EXPECT_TRUE(IsValidUtf8(ManualText(), bad)) << "invalid UTF-8 at byte " << bad;
  const THtmlDocument& doc = Manual();
  ASSERT_EQ(doc.Fault, "");
  ASSERT_FALSE(doc.Elements.empty());
  // The doctype is not an element, so the first element in document order is <html>.
  const THtmlElement& html = doc.Elements[0];
  EXPECT_EQ(html.Name, "html");
  EXPECT_EQ(html.Attributes.count("lang") ? html.Attributes.at("lang") : "", "zh-CN");
  auto heads = Children(doc, &html, "head");
  ASSERT_EQ(heads.size(), 1u);
  // Browsers look for the declaration in the first 1024 bytes; it comes first in the head.
  ASSERT_LT(static_cast<size_t>(heads[0] - doc.Elements.data()) + 1, doc.Elements.size());
  const THtmlElement* first = heads[0] + 1;
  // The parent check makes sure the element after <head> is its child, not a sibling that follows
  // an empty head.
  EXPECT_EQ(first->Parent, heads[0] - doc.Elements.data());
  EXPECT_EQ(first->Name, "meta");
  EXPECT_EQ(first->Attributes.count("charset") ? first->Attributes.at("charset") : "", "utf-8");
  // This checks the literal bytes too, since the parsed attribute cannot say where the tag lies in
  // the file.
  EXPECT_LT(ManualText().find("<meta charset=\"utf-8\">"), 1024u);
  auto titles = Children(doc, heads[0], "title");
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_FALSE(titles[0]->Text.empty());
}

// Nothing is loaded from elsewhere: no attribute that names a resource, links only to places in
// the page, and no style that fetches anything.
TEST(ManualHtml, NeedsNothingOutsideItself) {
  const THtmlDocument& doc = Manual();
  ASSERT_EQ(doc.Fault, "");
  // Only these attributes may appear; anything else (src, style and so on) fails.
  const std::set<std::string> allowed = {"class", "id", "href", "lang", "charset", "name", "content", "rowspan", "colspan"};
  std::set<std::string> ids;
  for (const THtmlElement& element : doc.Elements) {
    SCOPED_TRACE("<" + element.Name + "> at row " + std::to_string(element.Row));
    for (const auto& [name, value] : element.Attributes) {
      EXPECT_TRUE(allowed.count(name)) << "attribute " << name;
      if (name == "id") {
        // Ids are all gathered in this first pass so that the second pass can check links to
        // targets that appear later in the page.
        EXPECT_TRUE(ids.insert(value).second) << "id " << value << " given twice";
      }
    }
    if (element.Name == "style") {
      EXPECT_EQ(element.Text.find("url("), std::string::npos);
      EXPECT_EQ(element.Text.find("@import"), std::string::npos);
    }
  }
  // Any element with href is checked, not only <a>. The value must be "#" followed by the id of an
  // element in the page.
  for (const THtmlElement& element : doc.Elements) {
    auto href = element.Attributes.find("href");
    if (href == element.Attributes.end()) continue;
    SCOPED_TRACE("<a> at row " + std::to_string(element.Row));
    ASSERT_FALSE(href->second.empty());
    EXPECT_EQ(href->second[0], '#') << href->second;
    EXPECT_TRUE(ids.count(href->second.substr(1))) << "no element has the id of " << href->second;
  }
}

TEST(ManualContent, ListsEveryBuiltinMember) {
  const THtmlDocument& doc = Manual();
  ASSERT_EQ(doc.Fault, "");
  std::vector<const THtmlElement*> sections;
  for (const THtmlElement& element : doc.Elements)
    if (element.Name == "section" && HasClass(element, "builtin")) sections.push_back(&element);
  size_t count = 0;
  const Ovrel::TBuiltinClass* classes = Ovrel::BuiltinClasses(count);
  ASSERT_EQ(sections.size(), count);
  for (size_t i = 0; i < count; ++i) {
    const Ovrel::TBuiltinClass& cls = classes[i];
    SCOPED_TRACE(cls.Name);
    auto headings = Children(doc, sections[i], "h3");
    ASSERT_EQ(headings.size(), 1u);
    auto names = Children(doc, headings[0], "code");
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0]->Text, cls.Name);
    // The heading's text includes its <code> child's text, so the description is searched for, not
    // compared whole.
    EXPECT_NE(headings[0]->Text.find(cls.Description), std::string::npos);
    auto tables = Children(doc, sections[i], "table");
    ASSERT_EQ(tables.size(), 1u);
    auto rows = BodyRows(doc, tables[0]);
    ASSERT_EQ(rows.size(), cls.Count);
    for (size_t m = 0; m < cls.Count; ++m) {
      SCOPED_TRACE(cls.Members[m].Signature);
      // Each row has four cells; the third is not compared.
      ASSERT_EQ(rows[m].size(), 4u);
      EXPECT_EQ(rows[m][0], cls.Members[m].Signature);
      EXPECT_NE(rows[m][1].find(cls.Members[m].Name), std::string::npos) << rows[m][1];
      EXPECT_EQ(rows[m][3], cls.Members[m].Description);
    }
  }
}

TEST(ManualContent, ListsEveryErrorNumber) {
  const THtmlDocument& doc = Manual();
  ASSERT_EQ(doc.Fault, "");
  const THtmlElement* table = ById(doc, "error-table");
  ASSERT_NE(table, nullptr);
  auto rows = BodyRows(doc, table);
  size_t count = 0;
  const Ovrel::TErrorInfo* errors = Ovrel::ErrorTable(count);
  std::vector<std::vector<std::string>> expected;
  // Entries with ecNone are not listed. Codes below 2000 expect the first label and the others the
  // second: 1500 gives "编译", 2001 gives "运行".
  for (size_t i = 0; i < count; ++i)
    if (errors[i].Code != Ovrel::ecNone)
      expected.push_back({std::to_string(errors[i].Code), errors[i].Name, errors[i].Code < 2000 ? "编译" : "运行",
                          errors[i].Description});
  EXPECT_EQ(rows, expected);
  // Each listed error must also have an anchor "error-<code>" that links can target.
  for (const auto& row : expected) EXPECT_NE(ById(doc, "error-" + row[0]), nullptr) << row[0];
}

// Every word of the kernel's list once, in byte order, with its use.
TEST(ManualContent, ListsEveryWordWithItsUse) {
  const THtmlDocument& doc = Manual();
  ASSERT_EQ(doc.Fault, "");
  const THtmlElement* table = ById(doc, "keyword-table");
  ASSERT_NE(table, nullptr);
  size_t count = 0;
  const Ovrel::TKeywordInfo* words = Ovrel::KeywordTable(count);
  std::vector<std::vector<std::string>> expected;
  for (size_t i = 0; i < count; ++i)
    expected.push_back({words[i].Word, words[i].Kind == Ovrel::tkReserved ? "仅保留" : "使用", words[i].Description});
  // std::string comparison orders bytes as unsigned char, so this is byte order. The sort is
  // stable, so entries with the same word keep their order in the table.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::vector<std::string>& a, const std::vector<std::string>& b) { return a[0] < b[0]; });
  EXPECT_EQ(BodyRows(doc, table), expected);
}

TEST(ManualContent, NamesEveryExampleScript) {
  const THtmlDocument& doc = Manual();
  ASSERT_EQ(doc.Fault, "");
  const THtmlElement* table = ById(doc, "example-table");
  ASSERT_NE(table, nullptr);
  std::set<std::string> named, present;
  // A set drops repeated names. Comparing both ways makes both a missing and an extra file name
  // fail.
  for (const auto& row : BodyRows(doc, table))
    if (!row.empty()) named.insert(row[0]);
  for (const auto& entry : fs::directory_iterator(fs::path(OVR_SOURCE_DIR) / "examples")) {
    std::string ext = entry.path().extension().string();
    if (ext == ".ov" || ext == ".ovp") present.insert(entry.path().filename().string());
  }
  EXPECT_EQ(named, present);
}

std::string WithCrLf(const std::string& Text) {
  std::string out;
  for (char c : Text) {
    // "a\nb" becomes "a\r\nb".
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string WithoutCr(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i)
    if (!(Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')) out += Text[i];
  return out;
}

// Every sample marked "run" (a plain script) or "run-page" (a server page) is followed by the
// output it shows; the sample runs as the editor would save it (GBK, CR LF) through the real
// kernel, and its output, read back as UTF-8 with LF line ends, must be exactly that.
TEST(ManualSamples, GiveTheOutputShown) {
  const THtmlDocument& doc = Manual();
  ASSERT_EQ(doc.Fault, "");
  // The kernel library is loaded before any engine is built.
  LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so");
  std::vector<const THtmlElement*> blocks;
  for (const THtmlElement& element : doc.Elements)
    if (element.Name == "pre") blocks.push_back(&element);
  int samples = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    bool page = HasClass(*blocks[i], "run-page");
    if (!page && !HasClass(*blocks[i], "run")) continue;
    SCOPED_TRACE("sample at row " + std::to_string(blocks[i]->Row));
    // Blocks holds every <pre> in document order, so the sample's output must be the very next
    // <pre>, whatever lies between them.
    ASSERT_LT(i + 1, blocks.size());
    ASSERT_TRUE(HasClass(*blocks[i + 1], "output")) << "a sample is followed by its output";
    ++samples;
    // Each sample gets a fresh engine, so no state carries over between samples.
    TOvrEngine engine(nullptr);
    std::string output;
    // Every write appends exactly Count bytes from the buffer to the collected output.
    engine.SetOnWrite([&](TOvrEngine*, const void* buffer, int32_t Count) {
      output.append(static_cast<const char*>(buffer), static_cast<size_t>(Count));
    });
    // The sample's UTF-8 text gets CR LF line ends and is then converted by Utf8ToAnsi. The second
    // argument chooses server-page mode for "run-page" samples.
    EXPECT_TRUE(engine.Execute(Utf8ToAnsi(WithCrLf(blocks[i]->Text)), page)) << engine.ErrorReport();
    EXPECT_EQ(WithoutCr(AnsiToUtf8(output)), blocks[i + 1]->Text);
  }
  // This keeps the test from passing when the page has no samples at all.
  EXPECT_GT(samples, 0) << "no sample found";
}

}  // namespace
