// The per-line state table: growth, restarts at any line, and the server-page switch.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LexerTestKit.h"
#include "synOvrel.h"

namespace {

using Tokens = std::vector<std::string>;

void ExpectState(const TSynOvrel& highlighter, size_t Line, TRangeState range, int32_t quotes) {
  SCOPED_TRACE(Line);
  ASSERT_LT(Line, highlighter.LineStates().size());
  EXPECT_EQ(highlighter.LineStates()[Line].Range, range);
  EXPECT_EQ(highlighter.LineStates()[Line].QuoteCount, quotes);
}

TEST(SynOvrelLineStates, GrowToHighestLineWithScriptEntries) {
  TSynOvrel highlighter(nullptr);
  EXPECT_TRUE(highlighter.LineStates().empty());
  highlighter.SetIsOvp(true);
  highlighter.StartLine("\"\"\"open", 5);
  ASSERT_EQ(highlighter.LineStates().size(), 6u);
  for (size_t line = 0; line < 5; ++line) ExpectState(highlighter, line, rsScript, 0);
  // A line whose predecessor was never scanned starts in script code, also in a server page.
  EXPECT_EQ(highlighter.CurrentTokenKind(), tkString);
  ExpectState(highlighter, 5, rsRawString, 3);

  highlighter.StartLine("x", 2);
  EXPECT_EQ(highlighter.LineStates().size(), 6u);
  ExpectState(highlighter, 5, rsRawString, 3);
}

// The entry of a line is rewritten after every token, so it holds the state after the last
// token read even when the editor stops early.
TEST(SynOvrelLineStates, EntryFollowsEachToken) {
  TSynOvrel highlighter(nullptr);
  highlighter.StartLine("/* a */ \"b", 0);
  ExpectState(highlighter, 0, rsBlockComment, 0);
  highlighter.NextToken();
  ExpectState(highlighter, 0, rsScript, 0);
  highlighter.NextToken();
  highlighter.NextToken();
  ExpectState(highlighter, 0, rsString, 1);
}

// A line from 1 on starts in the state recorded for the line before, whatever range the editor
// restored; line 0 starts in the mode's own state.
TEST(SynOvrelLineStates, RestartFromRecordedState) {
  TSynOvrel highlighter(nullptr);
  TEditorDriver editor(highlighter);
  editor.Scan({"/* a", "b", "c */ x"});

  highlighter.RestoreRange(rsString);
  highlighter.StartLine("b", 1);
  EXPECT_EQ(highlighter.CurrentTokenKind(), tkComment);
  EXPECT_EQ(highlighter.TokenText(), "b");

  highlighter.RestoreRange(rsBlockComment);
  highlighter.StartLine("b", 0);
  EXPECT_EQ(highlighter.CurrentTokenKind(), tkIdentifier);

  // Line 0 now ends in script code, but line 1's start comes from the rewritten entry 0.
  highlighter.StartLine("b", 1);
  EXPECT_EQ(highlighter.CurrentTokenKind(), tkIdentifier);
}

TEST(SynOvrelLineStates, NegativeLineRecordsNothing) {
  TSynOvrel highlighter(nullptr);
  highlighter.SetIsOvp(true);
  highlighter.RestoreRange(rsBlockComment);
  highlighter.StartLine("x /*", -1);
  EXPECT_TRUE(highlighter.LineStates().empty());
  EXPECT_EQ(highlighter.CurrentTokenKind(), tkIdentifier);
  while (!highlighter.AtLineEnd()) highlighter.NextToken();
  EXPECT_EQ(highlighter.CurrentRange(), rsBlockComment);
  EXPECT_TRUE(highlighter.LineStates().empty());
}

TEST(SynOvrelLineStates, NullLineIsEmpty) {
  TSynOvrel highlighter(nullptr);
  highlighter.StartLine(nullptr, 7, 0);
  EXPECT_TRUE(highlighter.AtLineEnd());
  EXPECT_EQ(highlighter.TokenStart(), 0);
  EXPECT_EQ(highlighter.TokenText(), "");
  ExpectState(highlighter, 0, rsScript, 0);
}

TEST(SynOvrelLineStates, RestoreRangeTakesLowByte) {
  TSynOvrel highlighter(nullptr);
  highlighter.RestoreRange(0x104);
  EXPECT_EQ(highlighter.CurrentRange(), rsPageText);
  highlighter.ClearRange();
  EXPECT_EQ(highlighter.CurrentRange(), rsScript);
}

// Writing IsOvp changes only the current range; the table keeps the old mode's states until
// the editor scans again from line 0.
TEST(SynOvrelLineStates, ServerPageSwitch) {
  struct TSwitchCase {
    TRangeState Before;
    bool Value;
    TRangeState After;
  };
  const TSwitchCase cases[] = {
      {rsScript, true, rsPageText},       {rsBlockComment, true, rsPageText},
      {rsPageText, false, rsScript},      {rsString, false, rsString},
      {rsBlockComment, false, rsBlockComment},
  };
  for (const TSwitchCase& row : cases) {
    SCOPED_TRACE(testing::Message() << int(row.Before) << " -> " << row.Value);
    TSynOvrel highlighter(nullptr);
    highlighter.RestoreRange(row.Before);
    highlighter.SetIsOvp(row.Value);
    EXPECT_EQ(highlighter.IsOvp(), row.Value);
    EXPECT_EQ(highlighter.CurrentRange(), row.After);
  }
}

TEST(SynOvrelLineStates, RescanAfterServerPageSwitch) {
  const std::vector<std::string> page = {"<b>", "<% x"};
  TSynOvrel highlighter(nullptr);
  TEditorDriver plain(highlighter);
  EXPECT_EQ(plain.Scan(page), Tokens({"U:<", "I:b", "U:>", "|", "U:<", "U:%", "W: ", "I:x"}));

  highlighter.SetIsOvp(true);
  ExpectState(highlighter, 0, rsScript, 0);
  highlighter.StartLine("t", 1);
  EXPECT_EQ(highlighter.CurrentTokenKind(), tkIdentifier);

  TEditorDriver served(highlighter);
  EXPECT_EQ(served.Scan(page), Tokens({"T:<b>", "|", "T:<%", "W: ", "I:x"}));
  ExpectState(highlighter, 0, rsPageText, 0);

  highlighter.SetIsOvp(false);
  TEditorDriver again(highlighter);
  EXPECT_EQ(again.Scan(page), plain.Scan(page));
}

}  // namespace
