/*
 * Tests the ZML token reader, the tag-name check, value unescaping and the file-format registry.
 * Most reader tests go through TokensOf, which writes the text into a memory stream, rewinds it
 * and records each token the reader hands to its receiver as a compact string, so a whole document
 * is checked as one list of tokens. Table-driven tests run each row under SCOPED_TRACE so that a
 * failure names its row. The format tests share one process-wide registry, so
 * RegisterReplacesOrAdds puts back the one entry it changed before it returns.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ZoTestKit.h"
#include "zo/ZoZML.h"

namespace {

// A token written compactly: kind letter (R root, N node, A attribute), level, name=value.
std::string TokenText(const TZmlReader& reader) {
  // Kind() is used directly as an index into this string, so the letters must stay in the order of
  // the kind enum.
  const char* kinds = "-NATR";
  return kinds[reader.Kind()] + std::to_string(reader.Level()) + " " + reader.Name() + "=" + reader.Value();
}

using TTokens = std::vector<std::string>;

// Reads Text with a reader whose receiver records the tokens; StopAfter > 0 asks it to stop
// after that many.
TTokens TokensOf(const std::string& Text, size_t stopAfter = 0) {
  TZoMemoryStream stream;
  stream.WriteText(Text);
  stream.SetPosition(0);
  TZmlReader reader(&stream);
  TTokens tokens;
  reader.SetOnToken([&](TZmlReader* Sender, bool& stop) {
    tokens.push_back(TokenText(*Sender));
    // The token is pushed first, so size() is at least 1 here and a stopAfter of 0 never matches;
    // with stopAfter 2 the reader is told to stop after the second token.
    stop = tokens.size() == stopAfter;
  });
  reader.Read();
  return tokens;
}

// Two spaces per level and CRLF line ends. The last "=" of the item line and the "=" of its
// continuation share one column (8), and the ";" after the note only ends the value and is
// dropped.
const std::string Example =
    "config=Settings\r\n"
    "  .version=2\r\n"
    "  group=colors\r\n"
    "    .note=Colour names;\r\n"
    "    item=red\r\n"
    "    item=blue as the sky\\nand the sea\r\n"
    "        =third line\r\n"
    "  group=sizes\r\n";

// A continuation adds CRLF and its own text to the value, while an escaped \n becomes a bare LF,
// so the second item's value holds both line ends.
TEST(ZmlReader, ExampleGivesItsTokens) {
  EXPECT_EQ(TokensOf(Example), (TTokens{
                                   "R0 config=Settings",
                                   "A1 version=2",
                                   "N1 group=colors",
                                   "A2 note=Colour names",
                                   "N2 item=red",
                                   "N2 item=blue as the sky\nand the sea\r\nthird line",
                                   "N1 group=sizes",
                               }));
}

// In each row the reader stops at the first line it cannot take and keeps the tokens it gave
// before it; a first line that is not an unindented root line gives no tokens at all. Indentation
// must be exactly two spaces per level, one level deeper at most, and tabs do not count as
// indentation.
TEST(ZmlReader, WhereTheDocumentEnds) {
  struct {
    const char* Name;
    std::string Text;
    TTokens Expected;
  } rows[] = {
      {"empty text", "", {}},
      {"blank lines only", "\r\n   \r\n\t\r\n", {}},
      {"indented first line", "  r\r\n", {}},
      {"attribute as first line", ".a=1\r\n", {}},
      {"= as first line", "=x\r\n", {}},
      {"three spaces", "r\r\n  a\r\n   b\r\n  c\r\n", {"R0 r=", "N1 a="}},
      {"tab indentation", "r\r\n  a\r\n\tb\r\n", {"R0 r=", "N1 a="}},
      {"two levels deeper", "r\r\n  a\r\n      b\r\n  c\r\n", {"R0 r=", "N1 a="}},
      {"second root", "r\r\n  a\r\nq\r\n  c\r\n", {"R0 r=", "N1 a="}},
      {"blank inside a name", "r\r\n  name = x\r\n", {"R0 r="}},
      {"name with . and :", "r\r\n  a.b:c=1\r\n  1st\r\n  _x\r\n", {"R0 r=", "N1 a.b:c=1", "N1 1st=", "N1 _x="}},
      {"dot alone", "r\r\n  .\r\n  a\r\n", {"R0 r="}},
      {"attribute without name", "r\r\n  .=x\r\n", {"R0 r="}},
      {"attribute name breaks the rule", "r\r\n  .-a=1\r\n", {"R0 r="}},
      {"byte 128 or more", "r\r\n  \xD6\xD0=1\r\n", {"R0 r="}},
      {"other first bytes", "r\r\n  #x\r\n", {"R0 r="}},
      {"name without = takes no continuation", "r\r\n  name\r\n      =x\r\n  b\r\n", {"R0 r=", "N1 name="}},
      {"blank lines end nothing", "r\r\n\r\n  a\r\n   \r\n    b\r\n", {"R0 r=", "N1 a=", "N2 b="}},
      {"trailing blanks are cut", "r=v \t\r\n  a \r\n", {"R0 r=v", "N1 a="}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(TokensOf(row.Text), row.Expected);
  }
}

// An unknown escape cuts the value at its backslash, and one trailing ";" is dropped, which lets a
// value keep trailing blanks ("x ;" gives "x "). Each continuation line is decoded on its own
// before it is joined: "1;" and "2\n;" give "1\r\n2\n".
TEST(ZmlReader, ValuesAndContinuations) {
  struct {
    const char* Name;
    std::string Line;  // behind the root line "r"
    std::string Value;
  } rows[] = {
      {"cut at an unknown escape", "  a=b\\c", "b"},
      {"backslash last", "  a=x\\", "x"},
      {"escaped backslash", "  a=x\\\\y", "x\\y"},
      {"LF and CR", "  a=1\\n2\\r3", "1\n2\r3"},
      {"one ; dropped", "  a=x;", "x"},
      {"two ;", "  a=x;;", "x;"},
      {"blank kept by ;", "  a=x ;", "x "},
      {"blanks inside", "  a= x  y", " x  y"},
      {"= inside the value", "  a=b=c", "b=c"},
      {"empty value takes a continuation", "  name=\r\n      =x", "\r\nx"},
      {"attribute continuation column", "  .key=1\r\n      =2", "1\r\n2"},
      {"blank line before a continuation", "  a=1\r\n\r\n  \r\n   =2", "1\r\n2"},
      {"continuation decoded by itself", "  a=1;\r\n   =2\\n;", "1\r\n2\n"},
      {"continuation cut by a bad escape", "  a=1\r\n   =2\\x\r\n   =3", "1\r\n2\r\n3"},
      {"odd indentation of a continuation", "  .ab=1\r\n     =2", "1\r\n2"},
      // 5C is the second byte of the GBK character 95 5C, and still an escape.
      {"escape on a second byte", "  a=x\x95\\ny", "x\x95\ny"},
      {"cut on a second byte", "  a=x\x95\\", "x\x95"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Each row follows the root line "r" and must give exactly the root and one more token. The
    // value is taken after the first "=" that TokenText wrote, which sits right after the name, so
    // values that contain "=" still compare whole.
    TTokens tokens = TokensOf("r\r\n" + row.Line + "\r\n");
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[1].substr(tokens[1].find('=') + 1), row.Value);
  }
}

TEST(ZmlReader, ContinuationNeedsSameColumn) {
  // "=2" one column too far is held back and read as the next line, which ends the document.
  EXPECT_EQ(TokensOf("r\r\n  a=1\r\n    =2\r\n  b\r\n"), (TTokens{"R0 r=", "N1 a=1"}));
  // The control case: the same lines with "b=2" at the level of "a" read to the end.
  EXPECT_EQ(TokensOf("r\r\n  a=1\r\n  b=2\r\n"), (TTokens{"R0 r=", "N1 a=1", "N1 b=2"}));
}

TEST(ZmlReader, RootValueContinues) {
  // The root's "=" is in column 1, so its continuation is " =w" with one leading blank.
  EXPECT_EQ(TokensOf("r=v\r\n =w\r\n  a\r\n"), (TTokens{"R0 r=v\r\nw", "N1 a="}));
}

// The receiver can end the reading in two ways, by setting its bool argument or by calling Stop()
// on the reader; both take effect after the current token, so the count ends at exactly 3.
TEST(ZmlReader, ReceiverStopsTheReading) {
  EXPECT_EQ(TokensOf(Example, 2), (TTokens{"R0 config=Settings", "A1 version=2"}));
  TZoMemoryStream stream;
  stream.WriteText(Example);
  stream.SetPosition(0);
  TZmlReader reader(&stream);
  int count = 0;
  reader.SetOnToken([&](TZmlReader* Sender, bool&) {
    if (++count == 3) Sender->Stop();
  });
  reader.Read();
  EXPECT_EQ(count, 3);
}

// Stopped() is true before Read, false inside every receiver call and true again afterwards, and
// the token fields are cleared once reading ends.
TEST(ZmlReader, AtRestAfterReading) {
  TZoMemoryStream stream;
  stream.WriteText("r=1\r\n  a=2\r\n");
  stream.SetPosition(0);
  TZmlReader reader(&stream);
  EXPECT_TRUE(reader.Stopped());
  bool stoppedWhileReading = true;
  reader.SetOnToken([&](TZmlReader* Sender, bool&) { stoppedWhileReading = Sender->Stopped(); });
  reader.Read();
  EXPECT_FALSE(stoppedWhileReading);
  EXPECT_TRUE(reader.Stopped());
  EXPECT_EQ(reader.Kind(), zkNone);
  EXPECT_EQ(reader.Name(), "");
  EXPECT_EQ(reader.Value(), "");
  EXPECT_EQ(reader.Level(), 0);
  EXPECT_FALSE(reader.IsNode());
}

// An exception thrown by the receiver passes out of Read, but only after the reader has been reset
// to no token and the stopped state.
TEST(ZmlReader, ReceiverErrorPassesOutAfterReset) {
  TZoMemoryStream stream;
  stream.WriteText(Example);
  stream.SetPosition(0);
  TZmlReader reader(&stream);
  reader.SetOnToken([](TZmlReader* Sender, bool&) {
    if (Sender->Kind() == zkNode) RaiseError("receiver failed", Sender);
  });
  auto e = Caught<TZoException>([&] { reader.Read(); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "receiver failed");
  EXPECT_EQ(reader.Kind(), zkNone);
  EXPECT_TRUE(reader.Stopped());
}

// A second Read goes on from the stream's position; the line that ended the first is gone.
TEST(ZmlReader, ReadsAgainFromTheStreamsPosition) {
  TZoMemoryStream stream;
  stream.WriteText("r\r\n  a\r\nq\r\ns\r\n  c\r\n");
  stream.SetPosition(0);
  TZmlReader reader(&stream);
  TTokens tokens;
  reader.SetOnToken([&](TZmlReader* Sender, bool&) { tokens.push_back(TokenText(*Sender)); });
  reader.Read();
  EXPECT_EQ(tokens, (TTokens{"R0 r=", "N1 a="}));
  tokens.clear();
  reader.Read();
  EXPECT_EQ(tokens, (TTokens{"R0 s=", "N1 c="}));
}

TEST(ZmlReader, OwnsTheStreamWhenAsked) {
  auto* stream = new TZoMemoryStream;
  stream->WriteText("r\r\n");
  stream->SetPosition(0);
  TZmlReader reader(stream);
  // A reader built on a stream does not own it until SetOwnsStream(true) is called.
  EXPECT_FALSE(reader.OwnsStream());
  reader.SetOwnsStream(true);  // the leak checker sees that the reader destroys it
  reader.Read();
}

// A tag name is one or more bytes from letters, digits, "_", "." and ":", and it may not start
// with "." or ":"; blanks, "-", "=" and bytes of 128 or more fail. IsTagName and CheckTagName must
// agree, and the latter throws TZmlException with the name inside its message.
TEST(ZmlNames, TagNameRule) {
  struct {
    std::string Name;
    bool Valid;
  } rows[] = {
      {"a", true},    {"1st", true},  {"_x", true},   {"a.b:c", true}, {"A_9", true},  {"", false},
      {".a", false},  {":a", false},  {"a b", false}, {"a-b", false},  {"a=", false}, {"\xD6\xD0", false},
      {"a\xD6\xD0", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(IsTagName(row.Name), row.Valid);
    auto e = Caught<TZmlException>([&] { CheckTagName(row.Name); });
    EXPECT_EQ(e.has_value(), !row.Valid);
    if (e) {
      EXPECT_EQ(e->Message(), "Invalid tag name (" + row.Name + ")");
    }
  }
}

// Only \\, \n and \r are escapes; any other, such as \t, cuts the value at its backslash, and then
// one trailing ";" is removed, so "x;;" keeps one.
TEST(ZmlNames, UnescapeValue) {
  struct {
    std::string Raw, Value;
  } rows[] = {
      {"", ""}, {";", ""}, {"\\\\", "\\"}, {"a\\nb\\rc", "a\nb\rc"}, {"a\\tb", "a"}, {"a\\", "a"}, {"x;;", "x;"},
      {"x;\\q", "x"},  // the cut comes first, then one ";" goes
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Raw);
    EXPECT_EQ(UnescapeValue(row.Raw), row.Value);
  }
}

// The registry is filled before any test runs. Lookup uses the extension alone, so names without
// one, such as README, give 0.
TEST(ZmlFormats, RegisteredAtStart) {
  struct {
    const char* FileName;
    uint8_t Format;
  } rows[] = {
      {"a.zml", 1}, {"a.ef", 1},  {"a.fcf", 1}, {"a.xml", 2}, {"a.efx", 2},
      {"a.fcx", 2}, {"a.ini", 3}, {"a.ppc", 4}, {"a.txt", 0}, {"README", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.FileName);
    EXPECT_EQ(RegisteredFormat(row.FileName), row.Format);
  }
}

// RegisterFormat trims blanks, drops the path and keys on the extension without regard to case, so
// "Notes.XML" changes what "other.xml" gives. README, "dir.v2/README" and "C:file" have no
// extension after the last separator, so they register nothing, and "x.v2" still gives 0.
TEST(ZmlFormats, RegisterReplacesOrAdds) {
  RegisterFormat("  C:\\Data\\Notes.XML \t", 7);
  EXPECT_EQ(RegisteredFormat("other.xml"), 7);
  RegisterFormat("README", 5);
  RegisterFormat("dir.v2/README", 5);
  RegisterFormat("C:file", 5);
  EXPECT_EQ(RegisteredFormat("x.v2"), 0);
  EXPECT_EQ(RegisteredFormat("a.zml"), 1);
  RegisterFormat("/home/u/list.OVZ", 9);
  EXPECT_EQ(RegisteredFormat("b.ovz"), 9);
  // The registry outlives this test, so the entry changed above is put back for the other tests.
  RegisterFormat("a.xml", 2);  // as it was at start
}

// Four threads register 50 distinct extensions each at once. The lookups use a different base name
// ("g."), which checks that all 200 entries survived and are found by extension only.
TEST(ZmlFormats, RegisterFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) RegisterFormat("f.t" + std::to_string(t) + "_" + std::to_string(i), 10);
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 50; ++i) EXPECT_EQ(RegisteredFormat("g.t" + std::to_string(t) + "_" + std::to_string(i)), 10);
}

}  // namespace
