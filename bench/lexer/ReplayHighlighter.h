#pragma once
// A highlighter that does no lexing: it hands out tokens recorded from a real scan. Driven by the
// editor's loop it measures what the calls themselves cost, the floor under any lexer behind
// the same per-token interface.

#include <cstdint>
#include <string>
#include <vector>

#include "SynEditHighlighter.h"

class TReplayHighlighter : public TSynCustomHighlighter {
public:
  TReplayHighlighter() : TSynCustomHighlighter(nullptr) {}

  // Records the current token of Lexer (a highlighter in the middle of a line).
  void RecordToken(const TSynCustomHighlighter& Lexer);
  // Closes the line recorded so far with the range Lexer reached.
  void RecordLineEnd(const TSynCustomHighlighter& Lexer);
  // Starts the replay again from the first recorded line.
  void Rewind() { FLine = 0; }

  TSynHighlighterAttributes* DefaultAttribute(int32_t) const override { return nullptr; }
  void StartLine(const char* Line, int32_t Length, int32_t LineNumber) override;
  void NextToken() override { ++FToken; }
  bool AtLineEnd() const override { return FToken == FLineEnd; }
  int32_t TokenStart() const override { return FBounds[FToken]; }
  int32_t TokenLength() const override { return FBounds[FToken + 1] - FBounds[FToken]; }
  std::string TokenText() const override { return {}; }
  TSynHighlighterAttributes* TokenAttribute() const override { return FKnown[FAttributes[FToken]]; }
  int32_t CurrentTokenKind() const override { return 0; }
  TSynRange CurrentRange() const override { return FRanges[FLine - 1]; }

private:
  // Kept small, so that the replay reads little more memory than a lexer reads text. Each line
  // is its token bounds: 0, then the end of every token.
  std::vector<uint16_t> FBounds;
  std::vector<uint8_t> FAttributes;  // per bound: the attribute of the token starting there
  std::vector<TSynHighlighterAttributes*> FKnown;
  std::vector<size_t> FLineStarts = {0};  // the first bound of each line
  std::vector<TSynRange> FRanges;
  size_t FLine = 0, FLineEnd = 0, FToken = 0;
  bool FLineOpen = false;
};
