#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

#include "ZoTestKit.h"
#include "platform/SysUtils.h"
#include "zo/ZoStream.h"

namespace {

std::vector<std::string> AllLines(TZoStream& Stream) {
  std::vector<std::string> Lines;
  for (std::string Line; Stream.ReadLine(Line);) Lines.push_back(Line);
  return Lines;
}

std::vector<std::string> LinesOf(const std::string& Data) {
  TZoMemoryStream Stream;
  Stream.WriteText(Data);
  Stream.SetPosition(0);
  return AllLines(Stream);
}

std::string MemoryContent(TZoStream& Stream) {
  auto* Memory = static_cast<TMemoryStream*>(Stream.Stream());
  return std::string(Memory->Memory(), static_cast<size_t>(Memory->DataSize()));
}

using TLines = std::vector<std::string>;

TEST(ZoStream, LineEnds) {
  struct {
    const char* Name;
    std::string Data;
    TLines Expected;
  } Rows[] = {
      {"CR LF", "a\r\nb", {"a", "b"}},
      {"CR", "a\rb", {"a", "b"}},
      {"LF", "a\nb", {"a", "b"}},
      {"line end at the end", "a\r\nb\r\n", {"a", "b"}},
      {"empty data", "", {}},
      {"one line end", "\n", {""}},
      {"empty line between", "a\r\n\r\nb", {"a", "", "b"}},
      {"LF behind any line end goes with it", "a\n\nb\r\rc", {"a", "b", "", "c"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"other bytes stay", std::string("\t x\0\x1F\xD6\xD0", 7), {std::string("\t x\0\x1F\xD6\xD0", 7)}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(LinesOf(Row.Data), Row.Expected);
  }
}

TEST(ZoStream, LinesAcrossBufferLoads) {
  const int N = TZoStream::BufferSize;
  std::string Long(10000, ' ');
  for (size_t I = 0; I < Long.size(); ++I) Long[I] = static_cast<char>('a' + I % 26);
  struct {
    const char* Name;
    std::string Data;
    TLines Expected;
  } Rows[] = {
      {"CR ends one load, LF starts the next", std::string(N - 1, 'x') + "\r\ny", {std::string(N - 1, 'x'), "y"}},
      {"CR ends the data on a load boundary", std::string(N - 1, 'x') + "\r", {std::string(N - 1, 'x')}},
      {"LF starts the second load", std::string(N, 'x') + "\ny", {std::string(N, 'x'), "y"}},
      {"10000-byte line without line end", Long, {Long}},
      {"10000-byte lines with line ends", Long + "\r\n" + Long + "\r\nz", {Long, Long, "z"}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(LinesOf(Row.Data), Row.Expected);
  }
}

TEST(ZoStream, EndOfDataLeavesTheLineAlone) {
  TZoMemoryStream Stream;
  std::string Line = "unchanged";
  EXPECT_FALSE(Stream.ReadLine(Line));
  EXPECT_EQ(Line, "unchanged");
}

// The written bytes land right behind the last line handed out, not behind the read-ahead.
TEST(ZoStream, WriteGivesTheReadAheadBack) {
  TZoMemoryStream Stream;
  Stream.WriteText("one\ntwo\nthree\n");
  Stream.SetPosition(0);
  std::string Line;
  ASSERT_TRUE(Stream.ReadLine(Line));
  EXPECT_EQ(Stream.WriteText(""), 0);  // touches nothing
  ASSERT_TRUE(Stream.ReadLine(Line));
  EXPECT_EQ(Line, "two");
  EXPECT_EQ(Stream.WriteText("THREE"), 5);
  EXPECT_EQ(MemoryContent(Stream), "one\ntwo\nTHREE\n");
  Stream.SetPosition(4);
  EXPECT_EQ(AllLines(Stream), (TLines{"two", "THREE"}));
}

TEST(ZoStream, MemoryStreamRefusesOtherStreams) {
  TZoMemoryStream Stream;
  Stream.WriteText("kept\n");
  TMemoryStream Other;
  struct {
    const char* Message;
    std::function<void()> Call;
  } Rows[] = {
      {"call to TZoMemoryStream.OpenFileStream() is invalid", [&] { Stream.OpenFileStream("x.zml", fmOpenRead); }},
      {"call to TZoMemoryStream.OpenStream() is invalid", [&] { Stream.OpenStream(&Other, false); }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Message);
    auto E = Caught<TZoException>(Row.Call);
    ASSERT_TRUE(E);
    EXPECT_EQ(E->Message(), Row.Message);
    EXPECT_EQ(E->Source(), &Stream);
    EXPECT_EQ(Stream.Kind(), skMemory);
    EXPECT_EQ(MemoryContent(Stream), "kept\n");
  }
}

TEST(ZoStream, ClosedStreamHasNoData) {
  TZoStream Stream;
  EXPECT_EQ(Stream.Kind(), skNone);
  EXPECT_EQ(Stream.Stream(), nullptr);
  std::string Line;
  EXPECT_FALSE(Stream.ReadLine(Line));
  EXPECT_EQ(Stream.WriteText(""), 0);
  struct {
    const char* Message;
    std::function<void()> Call;
  } Rows[] = {
      {"call to TZoStream.Write() without an open stream", [&] { Stream.WriteText("x"); }},
      {"call to TZoStream.SetPosition() without an open stream", [&] { Stream.SetPosition(0); }},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Message);
    auto E = Caught<TZoException>(Row.Call);
    ASSERT_TRUE(E);
    EXPECT_EQ(E->Message(), Row.Message);
    EXPECT_EQ(E->Source(), &Stream);
  }
  TZoMemoryStream Memory;
  Memory.Close();
  EXPECT_EQ(Memory.Kind(), skNone);
  Memory.OpenMemoryStream();
  EXPECT_EQ(Memory.WriteText("again"), 5);
}

TEST(ZoStream, CallersStreamIsOwnedOnlyWhenAsked) {
  TMemoryStream Kept;
  Kept.WriteBuffer("a\nb", 3);
  Kept.SetPosition(0);
  TZoStream Stream;
  Stream.OpenStream(&Kept, false);
  EXPECT_EQ(Stream.Kind(), skNone);
  EXPECT_EQ(AllLines(Stream), (TLines{"a", "b"}));
  Stream.OpenStream(new TMemoryStream, true);  // destroyed by the next Close
  EXPECT_TRUE(Stream.OwnsStream());
  Stream.Close();
  EXPECT_FALSE(Stream.OwnsStream());
  EXPECT_EQ(Kept.Position(), 3);  // the caller's stream is still there
}

class ZoFileStream : public testing::Test {
protected:
  std::string FName = std::string(OVR_TEST_BINARY_DIR) + "/zostream_" + std::to_string(getpid()) + ".txt";
  void TearDown() override { DeleteFile(FName); }
};

TEST_F(ZoFileStream, WritesAndReadsAFile) {
  TZoStream Stream;
  Stream.OpenFileStream(FName, fmCreate);
  EXPECT_EQ(Stream.Kind(), skFile);
  Stream.WriteText("first\r\nsecond");
  Stream.OpenFileStream(FName, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(AllLines(Stream), (TLines{"first", "second"}));
}

TEST_F(ZoFileStream, FailedOpenKeepsTheCurrentStream) {
  TZoStream Stream;
  Stream.OpenMemoryStream();
  Stream.WriteText("still here");
  Stream.SetPosition(0);
  auto E = Caught<EFOpenError>([&] { Stream.OpenFileStream(FName, fmOpenRead); });
  ASSERT_TRUE(E);
  EXPECT_EQ(E->Message(), "Cannot open file \"" + FName + "\". No such file or directory");
  EXPECT_EQ(Stream.Kind(), skMemory);
  EXPECT_EQ(AllLines(Stream), (TLines{"still here"}));
}

}  // namespace
