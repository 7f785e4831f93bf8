/*
 * Records a real lexer's tokens line by line into packed arrays, then replays them through the
 * highlighter interface. All recording has to come before replay. StartLine walks FLineStarts line
 * by line, and CurrentRange reads the range saved for the line that was last started.
 */
#include "ReplayHighlighter.h"

#include <algorithm>
#include <stdexcept>

void TReplayHighlighter::RecordToken(const TSynCustomHighlighter& Lexer) {
  if (!FLineOpen) {
    FBounds.push_back(0);
    FLineOpen = true;
  }
  int32_t end = Lexer.TokenStart() + Lexer.TokenLength();
  // Bounds are stored as uint16_t, so a token end above 65535 cannot be kept.
  if (end > UINT16_MAX) throw std::length_error("replayed lines must be shorter than 64 KB");
  FBounds.push_back(static_cast<uint16_t>(end));
  TSynHighlighterAttributes* attribute = Lexer.TokenAttribute();
  auto known = std::find(FKnown.begin(), FKnown.end(), attribute);
  if (known == FKnown.end()) known = FKnown.insert(FKnown.end(), attribute);
  FAttributes.resize(FBounds.size());
  // The index goes in the slot of the bound where the token starts. With bounds 0, 3, 7, the token
  // 3..7 has its index at the slot of 3.
  FAttributes[FBounds.size() - 2] = static_cast<uint8_t>(known - FKnown.begin());
}

void TReplayHighlighter::RecordLineEnd(const TSynCustomHighlighter& Lexer) {
  // An empty line still gets its single bound 0, so after StartLine, FToken already equals
  // FLineEnd.
  if (!FLineOpen) FBounds.push_back(0);
  FLineOpen = false;
  FAttributes.resize(FBounds.size());
  FLineStarts.push_back(FBounds.size());
  FRanges.push_back(Lexer.CurrentRange());
}

// The line's tokens run from its first bound to the one before its last.
void TReplayHighlighter::StartLine(const char*, int32_t, int32_t) {
  FToken = FLineStarts[FLine];
  // For bounds 0, 3, 7 and next line start 3, FLineEnd is 2, which gives tokens 0 and 1.
  FLineEnd = FLineStarts[FLine + 1] - 1;
  ++FLine;
}
