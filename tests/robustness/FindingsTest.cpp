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

std::string Repeat(std::string_view Text, int Times) {
  std::string Out;
  for (int I = 0; I < Times; ++I) Out += Text;
  return Out;
}

// Found by fuzz_zml: a name was tested only up to its first zero byte, so a line whose name held
// a zero byte (and anything behind it, a "=" included) passed the name rule. An attribute named
// so could then be set twice under one name. Every byte of a name counts now.
TEST(ZmlNames, AZeroByteBreaksTheNameRule) {
  const std::string Names[] = {Bytes("a\0b"), Bytes("a\0"), Bytes("a\0=b")};
  for (const std::string& Name : Names) {
    SCOPED_TRACE(testing::PrintToString(Name));
    EXPECT_FALSE(IsTagName(Name));
    EXPECT_THROW(CheckTagName(Name), TZmlException);
  }
}

TEST(ZmlDocument, ALineWhoseNameHoldsAZeroByteEndsTheDocument) {
  struct TRow {
    std::string Text;
    std::string Tree;  // root name and the names of its children and attributes
  } const Rows[] = {
      {Bytes("r\n  a\n  b\0c\n  d\n"), "r: a"},
      {Bytes("r\n  .x=1\n  .x\0=y=2\n  .x=3\n"), "r: x=1"},
      {Bytes("r\0x\n  a\n"), "before:"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(testing::PrintToString(Row.Text));
    TZmlDocument Document("before");
    Document.LoadFromText(Row.Text);
    std::string Tree = Document.Root()->Name() + ":";
    for (int I = 0; I < Document.Root()->ChildCount(); ++I) Tree += " " + Document.Root()->GetChild(I)->Name();
    for (int I = 0; I < Document.Root()->Attributes().Count(); ++I) Tree += " " + Document.Root()->Attributes()[I];
    EXPECT_EQ(Tree, Row.Tree);
  }
}

// Found by the deep-nesting test of the syntax check: call arguments, indexes, sizeof and
// conversions recursed through the parser without counting as nesting, so a hundred thousand of
// them overflowed the stack. They count now, like parentheses.
TEST(KernelNesting, EveryNestingConstructStopsAtTheLimit) {
  constexpr int Levels = 100000;
  struct TRow {
    const char* Name;
    std::string Text;
    int Row, Col;  // 0-based, where the limit is reached
  } const Rows[] = {
      {"calls", "int f(int a) { return a; }\nint x = " + Repeat("f(", Levels) + "1" + Repeat(")", Levels) + ";", 1, 408},
      {"indexes", "variant a = [0];\nvariant x = a" + Repeat("[a", Levels) + Repeat("]", Levels) + ";", 1, 411},
      {"sizeof", "int x = " + Repeat("sizeof(", Levels) + "1" + Repeat(")", Levels) + ";", 0, 1401},
      {"conversions", "int x = " + Repeat("int(", Levels) + "1" + Repeat(")", Levels) + ";", 0, 804},
      {"new", "class C { C(variant a) { } }\nvariant x = " + Repeat("new C(", Levels) + "1" + Repeat(")", Levels) + ";",
       1, 1212},
      // Chains the parser reads in a loop but the compiler walks by recursion count one level
      // per link on the same counter.
      {"member chains", "variant a;\nvariant x = a" + Repeat(".b", Levels) + ";", 1, 412},
      {"call chains", "variant a;\nvariant x = a" + Repeat("()", Levels) + ";", 1, 412},
      {"is chains", "variant a;\nvariant x = a" + Repeat(" is int", Levels) + ";", 1, 1407},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TKernelHost Host;
    EXPECT_EQ(Host.Compile(Row.Text), 0);
    EXPECT_EQ(Host.Error().ErrorNo, 1201);
    EXPECT_STREQ(Host.Error().Message, "nesting deeper than 200 levels");
    EXPECT_EQ(Host.Error().Row, Row.Row);
    EXPECT_EQ(Host.Error().Col, Row.Col);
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
  } const Rows[] = {
      {"\xFE\x51", "\xF0\xA0\x82\x87"}, {"\xFE\x52", "\xF0\xA0\x82\x89"}, {"\xFE\x53", "\xF0\xA0\x83\x8C"},
      {"\xFE\x6C", "\xF0\xA1\x97\x97"}, {"\xFE\x76", "\xF0\xA2\xA6\x8F"}, {"\xFE\x91", "\xF0\xA4\x87\xBE"},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(testing::PrintToString(Row.Gbk));
    std::string Utf8, Gbk;
    size_t Bad = 0;
    ASSERT_TRUE(TGbkCodec::DecodeDocument("a" + Row.Gbk + "b", Utf8, Bad));
    EXPECT_EQ(Utf8, "a" + Row.Utf8 + "b");
    ASSERT_TRUE(TGbkCodec::Encode(Utf8, Gbk, Bad));
    EXPECT_EQ(Gbk, "a" + Row.Gbk + "b");
    EXPECT_EQ(TGbkCodec::GbkLength(Utf8), 4u);
    EXPECT_EQ(TGbkCodec::Utf8Offset(Utf8, 3), 5u);
    EXPECT_EQ(TGbkCodec::FindNonGbk(Utf8), std::string_view::npos);
    TGbkLine Line;
    TGbkCodec::EncodeLine(Utf8, Line);
    EXPECT_EQ(Line.Bytes, Gbk);
  }
}

}  // namespace
