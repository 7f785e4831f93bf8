#pragma once
// Drives a TSynOvrel the way the editor does and writes each token compactly as a kind letter,
// a colon and the token's bytes ("K:int"); "|" separates lines. Kind letters: C comment,
// I identifier, K keyword, W space, S string, H character, N number, T page text, U unknown.
// The lexer has two ways through a line, and a driver takes either: token by token (StartLine
// and NextToken, as the editor's callers ask one token at a time) or the whole line at once
// (ScanLine, as the editor colours lines and scriptToHTML writes them).

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "synOvrel.h"

inline char KindLetter(int32_t kind) {
  static const char letters[] = "CIKEWSHNTU";
  return kind >= 0 && kind <= tkUnknown ? letters[kind] : '?';
}

enum TScanPath { spTokens, spWholeLines };

inline const char* ScanPathName(TScanPath path) { return path == spTokens ? "token by token" : "whole lines"; }

// The kind letter of a whole-line token, told by the attribute it carries.
inline char KindLetterOf(const TSynOvrel& highlighter, const TSynHighlighterAttributes* attribute) {
  const std::pair<TSynHighlighterAttributes*, char> kinds[] = {
      {highlighter.CommentAttri(), 'C'}, {highlighter.IdentifierAttri(), 'I'}, {highlighter.KeyAttri(), 'K'},
      {highlighter.SpaceAttri(), 'W'},   {highlighter.StringAttri(), 'S'},     {highlighter.CharAttri(), 'H'},
      {highlighter.NumberAttri(), 'N'},  {highlighter.TextAttri(), 'T'},       {highlighter.UnknownAttri(), 'U'},
  };
  for (const auto& [known, letter] : kinds)
    if (known == attribute) return letter;
  return '?';
}

// The editor's side: the range it stored for each line, used for the next line's RestoreRange.
class TEditorDriver {
public:
  explicit TEditorDriver(TSynOvrel& highlighter, TScanPath path = spTokens) : FHighlighter(highlighter), FPath(path) {}

  // Scans lines as lines first, first + 1, ... and returns their tokens.
  std::vector<std::string> Scan(const std::vector<std::string>& lines, int32_t first = 0) {
    std::vector<std::string> tokens;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) tokens.push_back("|");
      ScanLine(lines[i], first + static_cast<int32_t>(i), tokens);
    }
    return tokens;
  }

  void ScanLine(const std::string& Line, int32_t lineNumber, std::vector<std::string>& tokens) {
    auto stored = FStoredRanges.find(lineNumber - 1);
    if (lineNumber == 0 || stored == FStoredRanges.end())
      FHighlighter.ClearRange();
    else
      FHighlighter.RestoreRange(stored->second);
    if (FPath == spWholeLines) {
      ScanWholeLine(Line, lineNumber, tokens);
    } else {
      FHighlighter.StartLine(Line.c_str(), static_cast<int32_t>(Line.size()), lineNumber);
      ReadTokens(Line, tokens);
    }
    FStoredRanges[lineNumber] = FHighlighter.CurrentRange();
  }

private:
  // Checks on the way that the tokens follow each other without gaps up to the first zero byte.
  void ScanWholeLine(const std::string& Line, int32_t lineNumber, std::vector<std::string>& tokens) {
    std::vector<TSynToken> found;
    FHighlighter.ScanLine(Line.c_str(), static_cast<int32_t>(Line.size()), lineNumber, found);
    int32_t end = 0;
    for (const TSynToken& token : found) {
      EXPECT_EQ(token.Start, end);
      EXPECT_GT(token.Length, 0);
      tokens.push_back(std::string(1, KindLetterOf(FHighlighter, token.Attribute)) + ":" +
                       Line.substr(static_cast<size_t>(token.Start), static_cast<size_t>(token.Length)));
      end = token.Start + token.Length;
    }
    EXPECT_EQ(end, static_cast<int32_t>(std::strlen(Line.c_str())));
  }

  // Checks on the way that tokens follow each other without gaps up to the first zero byte.
  void ReadTokens(const std::string& Line, std::vector<std::string>& tokens) {
    int32_t end = 0;
    for (size_t guard = 0; !FHighlighter.AtLineEnd(); ++guard) {
      ASSERT_LE(guard, Line.size()) << "the lexer does not advance";
      EXPECT_EQ(FHighlighter.TokenStart(), end);
      EXPECT_GT(FHighlighter.TokenLength(), 0);
      std::string text = FHighlighter.TokenText();
      EXPECT_EQ(static_cast<int32_t>(text.size()), FHighlighter.TokenLength());
      tokens.push_back(std::string(1, KindLetter(FHighlighter.CurrentTokenKind())) + ":" + text);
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
  TScanPath FPath;
  std::map<int32_t, TSynRange> FStoredRanges;
};

// The state recorded for the last line scanned.
inline TLineState LastLineState(const TSynOvrel& highlighter) {
  return highlighter.LineStates().empty() ? TLineState{} : highlighter.LineStates().back();
}
