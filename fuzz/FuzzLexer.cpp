// The script lexer on any lines in any state and mode. Two highlighters see the same sequence of
// lines: one is driven token by token (StartLine, NextToken), the other scans whole lines
// (ScanLine). Every line lies in a buffer of exactly its length and the zero after it, so a read
// past the line is caught by AddressSanitizer. Properties:
//   - the tokens follow each other from offset 0 without gaps, each at least one byte long, and
//     end where the line text ends (its first zero byte);
//   - after the line end, further NextToken calls stay at the line end;
//   - ScanLine gives the same tokens with the same attributes, and both leave the same range,
//     quote count and table of line states.
// The input drives the sequence: a mode byte, then for each step a command byte (next line,
// jump to another line number, a negative number, a missing line, switching the server-page
// flag) and the line's bytes.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "synOvrel.h"

namespace {

struct TSeenToken {
  int32_t Start;
  int32_t Length;
  std::string Attribute;
};

std::string AttributeName(const TSynHighlighterAttributes* attribute) {
  return attribute ? attribute->Name() : std::string("(none)");
}

// The line's bytes in a buffer of their own with the zero behind them, and nothing more.
class TExactLine {
public:
  explicit TExactLine(const std::string& bytes) : FLength(static_cast<int32_t>(bytes.size())), FData(new char[bytes.size() + 1]) {
    std::memcpy(FData.get(), bytes.data(), bytes.size());
    FData[bytes.size()] = 0;
  }
  const char* Data() const { return FData.get(); }
  int32_t Length() const { return FLength; }
  int32_t TextEnd() const { return static_cast<int32_t>(strnlen(FData.get(), static_cast<size_t>(FLength))); }

private:
  int32_t FLength;
  std::unique_ptr<char[]> FData;
};

std::vector<TSeenToken> TokenByToken(TSynOvrel& lexer, const char* Line, int32_t length, int32_t lineNumber,
                                     int32_t textEnd) {
  std::vector<TSeenToken> tokens;
  lexer.StartLine(Line, length, lineNumber);
  int32_t expected = 0;
  for (; !lexer.AtLineEnd(); lexer.NextToken()) {
    Require(lexer.TokenStart() == expected, "a token starts where the one before ended");
    Require(lexer.TokenLength() > 0, "a token other than the line end holds at least one byte");
    Require(lexer.TokenStart() + lexer.TokenLength() <= textEnd, "no token runs past the line text");
    Require(lexer.CurrentTokenKind() != tkLineEnd, "AtLineEnd agrees with the kind");
    Require(lexer.TokenText().size() == static_cast<size_t>(lexer.TokenLength()), "the token's text has its length");
    tokens.push_back({lexer.TokenStart(), lexer.TokenLength(), AttributeName(lexer.TokenAttribute())});
    expected += lexer.TokenLength();
  }
  Require(lexer.TokenStart() == textEnd && lexer.TokenLength() == 0, "the line end stands at the end of the line text");
  TSynRange range = lexer.CurrentRange();
  lexer.NextToken();
  Require(lexer.AtLineEnd() && lexer.TokenStart() == textEnd && lexer.CurrentRange() == range,
          "NextToken at the line end stays there");
  return tokens;
}

void CompareLine(TSynOvrel& tokens, TSynOvrel& lines, const char* Line, int32_t length, int32_t lineNumber,
                 int32_t textEnd) {
  std::vector<TSeenToken> expected = TokenByToken(tokens, Line, length, lineNumber, textEnd);
  std::vector<TSynToken> scanned;
  lines.ScanLine(Line, length, lineNumber, scanned);
  Require(scanned.size() == expected.size(), "ScanLine gives as many tokens as NextToken");
  for (size_t i = 0; i < scanned.size(); ++i) {
    Require(scanned[i].Start == expected[i].Start && scanned[i].Length == expected[i].Length,
            "ScanLine's tokens lie where NextToken's do");
    Require(AttributeName(scanned[i].Attribute) == expected[i].Attribute, "ScanLine's tokens have NextToken's attributes");
  }
  Require(lines.AtLineEnd() && lines.TokenStart() == textEnd, "ScanLine ends at the line end");
  Require(lines.CurrentRange() == tokens.CurrentRange(), "ScanLine leaves the range NextToken leaves");
  Require(lines.QuoteCount() == tokens.QuoteCount(), "ScanLine leaves the quote count NextToken leaves");
  const std::vector<TLineState>& a = tokens.LineStates();
  const std::vector<TLineState>& b = lines.LineStates();
  Require(a.size() == b.size(), "both tables cover the same lines");
  for (size_t i = 0; i < a.size(); ++i)
    Require(a[i].Range == b[i].Range && a[i].QuoteCount == b[i].QuoteCount, "both tables hold the same states");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  FuzzedDataProvider input(Data, Size);
  TSynOvrel tokens(nullptr), lines(nullptr);
  uint8_t mode = input.ConsumeIntegral<uint8_t>();
  for (TSynOvrel* lexer : {&tokens, &lines}) {
    lexer->SetIsOvp(mode & 1);
    lexer->SetIgnoreTagCase(mode & 2);
  }
  int32_t lineNumber = 0;
  for (int steps = 0; steps < 64 && input.remaining_bytes() > 0; ++steps) {
    uint8_t command = input.ConsumeIntegral<uint8_t>();
    switch (command >> 5) {
      case 0: lineNumber = command & 31; break;   // another line, perhaps one never scanned
      case 1: lineNumber = -1 - (command & 3); break;
      case 2:
        for (TSynOvrel* lexer : {&tokens, &lines}) lexer->SetIsOvp(command & 1);
        continue;
      default: break;  // the next line
    }
    if (command == 0xFF) {  // a line of no bytes at all, as a null pointer
      CompareLine(tokens, lines, nullptr, 0, lineNumber, 0);
    } else {
      TExactLine line(input.ConsumeRandomLengthString(4096));
      CompareLine(tokens, lines, line.Data(), line.Length(), lineNumber, line.TextEnd());
    }
    ++lineNumber;
  }
  return 0;
}
