#pragma once
// Drives a TSynOvrel the way the editor does and writes each token compactly as a kind letter,
// a colon and the token's bytes ("K:int"); "|" separates lines. Kind letters: C comment,
// I identifier, K keyword, W space, S string, H character, N number, T page text, U unknown.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "synOvrel.h"

inline char KindLetter(int32_t Kind) {
  static const char letters[] = "CIKEWSHNTU";
  return Kind >= 0 && Kind <= tkUnknown ? letters[Kind] : '?';
}

// The editor's side: the range it stored for each line, used for the next line's RestoreRange.
class TEditorDriver {
public:
  explicit TEditorDriver(TSynOvrel& Highlighter) : FHighlighter(Highlighter) {}

  // Scans Lines as lines First, First + 1, ... and returns their tokens.
  std::vector<std::string> Scan(const std::vector<std::string>& Lines, int32_t First = 0) {
    std::vector<std::string> tokens;
    for (size_t i = 0; i < Lines.size(); ++i) {
      if (i > 0) tokens.push_back("|");
      ScanLine(Lines[i], First + static_cast<int32_t>(i), tokens);
    }
    return tokens;
  }

  void ScanLine(const std::string& Line, int32_t LineNumber, std::vector<std::string>& Tokens) {
    auto stored = FStoredRanges.find(LineNumber - 1);
    if (LineNumber == 0 || stored == FStoredRanges.end())
      FHighlighter.ClearRange();
    else
      FHighlighter.RestoreRange(stored->second);
    FHighlighter.StartLine(Line.c_str(), static_cast<int32_t>(Line.size()), LineNumber);
    ReadTokens(Line, Tokens);
    FStoredRanges[LineNumber] = FHighlighter.CurrentRange();
  }

private:
  // Checks on the way that tokens follow each other without gaps up to the first zero byte.
  void ReadTokens(const std::string& Line, std::vector<std::string>& Tokens) {
    int32_t end = 0;
    for (size_t guard = 0; !FHighlighter.AtLineEnd(); ++guard) {
      ASSERT_LE(guard, Line.size()) << "the lexer does not advance";
      EXPECT_EQ(FHighlighter.TokenStart(), end);
      EXPECT_GT(FHighlighter.TokenLength(), 0);
      std::string text = FHighlighter.TokenText();
      EXPECT_EQ(static_cast<int32_t>(text.size()), FHighlighter.TokenLength());
      Tokens.push_back(std::string(1, KindLetter(FHighlighter.CurrentTokenKind())) + ":" + text);
      end += FHighlighter.TokenLength();
      FHighlighter.NextToken();
    }
    int32_t textEnd = static_cast<int32_t>(std::strlen(Line.c_str()));
    EXPECT_EQ(FHighlighter.TokenStart(), textEnd);
    FHighlighter.NextToken();
    EXPECT_TRUE(FHighlighter.AtLineEnd());
    EXPECT_EQ(FHighlighter.TokenStart(), textEnd);
  }

  TSynOvrel& FHighlighter;
  std::map<int32_t, TSynRange> FStoredRanges;
};

// The state recorded for the last line scanned.
inline TLineState LastLineState(const TSynOvrel& Highlighter) {
  return Highlighter.LineStates().empty() ? TLineState{} : Highlighter.LineStates().back();
}
