// Inputs that the fuzz targets (fuzz/) and the bad-input tests found to break the code, kept as
// regression tests: each one crashed, or gave a plainly wrong result, before its fix.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelHost.h"
#include "platform/SynEditCodec.h"
#include "zo/ZoZmlDocument.h"

namespace {

// The bytes of a literal, zero bytes inside included.
template <size_t N>
std::string Bytes(const char (&Text)[N]) {
  return std::string(Text, N - 1);
}

std::string Repeat(std::string_view Text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += Text;
  return out;
}

// Found by fuzz_zml: a name was tested only up to its first zero byte, so a line whose name held
// a zero byte (and anything behind it, a "=" included) passed the name rule. An attribute named
// so could then be set twice under one name. Every byte of a name counts now.
TEST(ZmlNames, AZeroByteBreaksTheNameRule) {
  const std::string names[] = {Bytes("a\0b"), Bytes("a\0"), Bytes("a\0=b")};
  for (const std::string& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(IsTagName(name));
    EXPECT_THROW(CheckTagName(name), TZmlException);
  }
}

TEST(ZmlDocument, ALineWhoseNameHoldsAZeroByteEndsTheDocument) {
  struct TRow {
    std::string Text;
    std::string Tree;  // root name and the names of its children and attributes
  } const rows[] = {
      {Bytes("r\n  a\n  b\0c\n  d\n"), "r: a"},
      {Bytes("r\n  .x=1\n  .x\0=y=2\n  .x=3\n"), "r: x=1"},
      {Bytes("r\0x\n  a\n"), "before:"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Text));
    TZmlDocument document("before");
    document.LoadFromText(row.Text);
    std::string tree = document.Root()->Name() + ":";
    for (int i = 0; i < document.Root()->ChildCount(); ++i) tree += " " + document.Root()->GetChild(i)->Name();
    for (int i = 0; i < document.Root()->Attributes().Count(); ++i) tree += " " + document.Root()->Attributes()[i];
    EXPECT_EQ(tree, row.Tree);
  }
}

// Found by the deep-nesting test of the syntax check: call arguments, indexes, sizeof and
// conversions recursed through the parser without counting as nesting, so a hundred thousand of
// them overflowed the stack. They count now, like parentheses.
TEST(KernelNesting, EveryNestingConstructStopsAtTheLimit) {
  constexpr int levels = 100000;
  struct TRow {
    const char* Name;
    std::string Text;
    int Row, Col;  // 0-based, where the limit is reached
  } const rows[] = {
      {"calls", "int f(int a) { return a; }\nint x = " + Repeat("f(", levels) + "1" + Repeat(")", levels) + ";", 1, 408},
      {"indexes", "variant a = [0];\nvariant x = a" + Repeat("[a", levels) + Repeat("]", levels) + ";", 1, 411},
      {"sizeof", "int x = " + Repeat("sizeof(", levels) + "1" + Repeat(")", levels) + ";", 0, 1401},
      {"conversions", "int x = " + Repeat("int(", levels) + "1" + Repeat(")", levels) + ";", 0, 804},
      {"new", "class C { C(variant a) { } }\nvariant x = " + Repeat("new C(", levels) + "1" + Repeat(")", levels) + ";",
       1, 1212},
      // Chains the parser reads in a loop but the compiler walks by recursion count one level
      // per link on the same counter.
      {"member chains", "variant a;\nvariant x = a" + Repeat(".b", levels) + ";", 1, 412},
      {"call chains", "variant a;\nvariant x = a" + Repeat("()", levels) + ";", 1, 412},
      {"is chains", "variant a;\nvariant x = a" + Repeat(" is int", levels) + ";", 1, 1407},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TKernelHost host;
    EXPECT_EQ(host.Compile(row.Text), 0);
    EXPECT_EQ(host.Error().ErrorNo, 1201);
    EXPECT_STREQ(host.Error().Message, "nesting deeper than 200 levels");
    EXPECT_EQ(host.Error().Row, row.Row);
    EXPECT_EQ(host.Error().Col, row.Col);
  }
}

// Found by fuzz_gbk: six two-byte codes stand for characters beyond the Basic Multilingual Plane
// (FE76 is U+2298F). Reading wrote them as three-byte UTF-8 of the wrong character, so the editor
// showed another character and a save wrote that one in four bytes. They now read as the right
// character, count two bytes in a column, need no warning, and save back unchanged.
TEST(GbkCodec, TwoByteCodesBeyondTheBasicPlaneComeBackUnchanged) {
  struct TRow {
    std::string Gbk;
    std::string Utf8;
  } const rows[] = {
      {"\xFE\x51", "\xF0\xA0\x82\x87"}, {"\xFE\x52", "\xF0\xA0\x82\x89"}, {"\xFE\x53", "\xF0\xA0\x83\x8C"},
      {"\xFE\x6C", "\xF0\xA1\x97\x97"}, {"\xFE\x76", "\xF0\xA2\xA6\x8F"}, {"\xFE\x91", "\xF0\xA4\x87\xBE"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.Gbk));
    std::string utf8, gbk;
    size_t bad = 0;
    ASSERT_TRUE(TGbkCodec::DecodeDocument("a" + row.Gbk + "b", utf8, bad));
    EXPECT_EQ(utf8, "a" + row.Utf8 + "b");
    ASSERT_TRUE(TGbkCodec::Encode(utf8, gbk, bad));
    EXPECT_EQ(gbk, "a" + row.Gbk + "b");
    EXPECT_EQ(TGbkCodec::GbkLength(utf8), 4u);
    EXPECT_EQ(TGbkCodec::Utf8Offset(utf8, 3), 5u);
    EXPECT_EQ(TGbkCodec::FindNonGbk(utf8), std::string_view::npos);
    TGbkLine line;
    TGbkCodec::EncodeLine(utf8, line);
    EXPECT_EQ(line.Bytes, gbk);
  }
}

}  // namespace
