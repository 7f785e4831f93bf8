/*
 * Tests TZoStream and TZoMemoryStream: reading lines through a read-ahead buffer, writing after a
 * read, and opening, closing and owning memory, file and caller streams. ReadLine accepts CR LF,
 * CR or LF and returns false at the end of data. Misuse raises TZoException with the stream as its
 * source and leaves the stream as it was, and a failed file open keeps the current stream open.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <vector>

#include "ZoTestKit.h"
#include "platform/SysUtils.h"
#include "zo/ZoStream.h"

namespace {

std::vector<std::string> AllLines(TZoStream& Stream) {
  std::vector<std::string> lines;
  for (std::string line; Stream.ReadLine(line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> LinesOf(const std::string& Data) {
  TZoMemoryStream stream;
  stream.WriteText(Data);
  stream.SetPosition(0);
  return AllLines(stream);
}

// Casts to TMemoryStream, so it suits only memory-backed streams; it returns all DataSize bytes,
// whatever the position.
std::string MemoryContent(TZoStream& Stream) {
  auto* memory = static_cast<TMemoryStream*>(Stream.Stream());
  return std::string(memory->Memory(), static_cast<size_t>(memory->DataSize()));
}

using TLines = std::vector<std::string>;

// An LF right after any line end, even after another LF, is swallowed with it, but a CR never is,
// so CR CR and LF CR each give an empty line. A final line end adds no empty line, yet data made
// only of a line end gives one. Zero and control bytes stay inside the line.
TEST(ZoStream, LineEnds) {
  struct {
    const char* Name;
    std::string Data;
    TLines Expected;
  } rows[] = {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(LinesOf(row.Data), row.Expected);
  }
}

TEST(ZoStream, LinesAcrossBufferLoads) {
  // The rows put line ends right at BufferSize, so a CR LF pair or a final CR is split between two
  // buffer loads.
  const int n = TZoStream::BufferSize;
  std::string longLine(10000, ' ');
  for (size_t i = 0; i < longLine.size(); ++i) longLine[i] = static_cast<char>('a' + i % 26);
  struct {
    const char* Name;
    std::string Data;
    TLines Expected;
  } rows[] = {
      {"CR ends one load, LF starts the next", std::string(n - 1, 'x') + "\r\ny", {std::string(n - 1, 'x'), "y"}},
      {"CR ends the data on a load boundary", std::string(n - 1, 'x') + "\r", {std::string(n - 1, 'x')}},
      {"LF starts the second load", std::string(n, 'x') + "\ny", {std::string(n, 'x'), "y"}},
      {"10000-byte line without line end", longLine, {longLine}},
      {"10000-byte lines with line ends", longLine + "\r\n" + longLine + "\r\nz", {longLine, longLine, "z"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(LinesOf(row.Data), row.Expected);
  }
}

TEST(ZoStream, EndOfDataLeavesTheLineAlone) {
  TZoMemoryStream stream;
  std::string line = "unchanged";
  EXPECT_FALSE(stream.ReadLine(line));
  EXPECT_EQ(line, "unchanged");
}

// The written bytes land right behind the last line handed out, not behind the read-ahead.
TEST(ZoStream, WriteGivesTheReadAheadBack) {
  TZoMemoryStream stream;
  // Writing nothing returns 0 and leaves the read-ahead alone, since the next ReadLine still gives
  // two.
  stream.WriteText("one\ntwo\nthree\n");
  stream.SetPosition(0);
  std::string line;
  ASSERT_TRUE(stream.ReadLine(line));
  EXPECT_EQ(stream.WriteText(""), 0);  // touches nothing
  ASSERT_TRUE(stream.ReadLine(line));
  EXPECT_EQ(line, "two");
  // THREE goes at offset 8, right after two, and replaces three byte for byte.
  EXPECT_EQ(stream.WriteText("THREE"), 5);
  EXPECT_EQ(MemoryContent(stream), "one\ntwo\nTHREE\n");
  stream.SetPosition(4);
  EXPECT_EQ(AllLines(stream), (TLines{"two", "THREE"}));
}

// Both refused opens leave the kind and the contents as they were.
TEST(ZoStream, MemoryStreamRefusesOtherStreams) {
  TZoMemoryStream stream;
  stream.WriteText("kept\n");
  TMemoryStream other;
  struct {
    const char* Message;
    std::function<void()> Call;
  } rows[] = {
      {"call to TZoMemoryStream.OpenFileStream() is invalid", [&] { stream.OpenFileStream("x.zml", fmOpenRead); }},
      {"call to TZoMemoryStream.OpenStream() is invalid", [&] { stream.OpenStream(&other, false); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Message);
    auto e = Caught<TZoException>(row.Call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), row.Message);
    EXPECT_EQ(e->Source(), &stream);
    EXPECT_EQ(stream.Kind(), skMemory);
    EXPECT_EQ(MemoryContent(stream), "kept\n");
  }
}

// A default TZoStream has no stream; ReadLine and an empty write do nothing, while a real write or
// SetPosition raises.
TEST(ZoStream, ClosedStreamHasNoData) {
  TZoStream stream;
  EXPECT_EQ(stream.Kind(), skNone);
  EXPECT_EQ(stream.Stream(), nullptr);
  std::string line;
  EXPECT_FALSE(stream.ReadLine(line));
  EXPECT_EQ(stream.WriteText(""), 0);
  struct {
    const char* Message;
    std::function<void()> Call;
  } rows[] = {
      {"call to TZoStream.Write() without an open stream", [&] { stream.WriteText("x"); }},
      {"call to TZoStream.SetPosition() without an open stream", [&] { stream.SetPosition(0); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Message);
    auto e = Caught<TZoException>(row.Call);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message(), row.Message);
    EXPECT_EQ(e->Source(), &stream);
  }
  TZoMemoryStream memory;
  memory.Close();
  EXPECT_EQ(memory.Kind(), skNone);
  memory.OpenMemoryStream();
  EXPECT_EQ(memory.WriteText("again"), 5);
}

TEST(ZoStream, CallersStreamIsOwnedOnlyWhenAsked) {
  TMemoryStream kept;
  kept.WriteBuffer("a\nb", 3);
  kept.SetPosition(0);
  TZoStream stream;
  // A caller's stream opened without ownership reports kind skNone, is read from its current
  // position and survives Close.
  stream.OpenStream(&kept, false);
  EXPECT_EQ(stream.Kind(), skNone);
  EXPECT_EQ(AllLines(stream), (TLines{"a", "b"}));
  stream.OpenStream(new TMemoryStream, true);  // destroyed by the next Close
  EXPECT_TRUE(stream.OwnsStream());
  stream.Close();
  EXPECT_FALSE(stream.OwnsStream());
  EXPECT_EQ(kept.Position(), 3);  // the caller's stream is still there
}

class ZoFileStream : public testing::Test {
protected:
  // The process id keeps parallel test runs off the same file; TearDown deletes it.
  std::string FName = std::string(OVR_TEST_BINARY_DIR) + "/zostream_" + std::to_string(getpid()) + ".txt";
  void TearDown() override { DeleteFile(FName); }
};

TEST_F(ZoFileStream, WritesAndReadsAFile) {
  TZoStream stream;
  // Reopening replaces the writing stream, and both lines are read back, so the written bytes are
  // in the file by then.
  stream.OpenFileStream(FName, fmCreate);
  EXPECT_EQ(stream.Kind(), skFile);
  stream.WriteText("first\r\nsecond");
  stream.OpenFileStream(FName, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(AllLines(stream), (TLines{"first", "second"}));
}

TEST_F(ZoFileStream, FailedOpenKeepsTheCurrentStream) {
  TZoStream stream;
  stream.OpenMemoryStream();
  stream.WriteText("still here");
  stream.SetPosition(0);
  // The file does not exist yet, so the message names it and gives the system reason.
  auto e = Caught<EFOpenError>([&] { stream.OpenFileStream(FName, fmOpenRead); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Cannot open file \"" + FName + "\". No such file or directory");
  EXPECT_EQ(stream.Kind(), skMemory);
  EXPECT_EQ(AllLines(stream), (TLines{"still here"}));
}

}  // namespace
