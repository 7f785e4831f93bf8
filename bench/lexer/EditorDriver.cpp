/*
 * Drives a highlighter over lines as the editor does, either one ScanLine call per line or token
 * by token through StartLine, AtLineEnd and NextToken. Both ways set the range before each line
 * from the one stored after the line before, and store the range after each line, so state such as
 * an open comment carries from line to line. Every token read goes into a checksum, so the two
 * ways can be compared.
 */
#include "EditorDriver.h"

namespace {

// Line n reads stored[n - 1], so lines must be scanned in order from 0 within one pass.
void RestoreLineRange(TSynCustomHighlighter& highlighter, const std::vector<TSynRange>& stored, size_t Line) {
  if (Line == 0)
    highlighter.ClearRange();
  else
    highlighter.RestoreRange(stored[Line - 1]);
}

// With start 2 and length 3 this gives 65, plus the attribute's address shifted right by four.
uint64_t TokenSum(int32_t start, int32_t length, const TSynHighlighterAttributes* attribute) {
  return static_cast<uint64_t>(start) * 31 + static_cast<uint64_t>(length) +
         (reinterpret_cast<uintptr_t>(attribute) >> 4);
}

}  // namespace

uint64_t ScanLikeEditor(TSynCustomHighlighter& highlighter, const std::vector<std::string>& lines,
                        std::vector<TSynRange>& stored, uint64_t& tokenCount) {
  uint64_t sum = 0;
  stored.resize(lines.size());
  std::vector<TSynToken> tokens;
  for (size_t n = 0; n < lines.size(); ++n) {
    RestoreLineRange(highlighter, stored, n);
    const std::string& line = lines[n];
    tokens.clear();
    highlighter.ScanLine(line.c_str(), static_cast<int32_t>(line.size()), static_cast<int32_t>(n), tokens);
    for (const TSynToken& token : tokens) sum += TokenSum(token.Start, token.Length, token.Attribute);
    tokenCount += tokens.size();
    // The range left after this line becomes the next line's starting range.
    stored[n] = highlighter.CurrentRange();
  }
  return sum;
}

uint64_t ScanTokenByToken(TSynCustomHighlighter& highlighter, const std::vector<std::string>& lines,
                          std::vector<TSynRange>& stored, uint64_t& tokenCount) {
  uint64_t sum = 0;
  stored.resize(lines.size());
  for (size_t n = 0; n < lines.size(); ++n) {
    RestoreLineRange(highlighter, stored, n);
    const std::string& line = lines[n];
    highlighter.StartLine(line.c_str(), static_cast<int32_t>(line.size()), static_cast<int32_t>(n));
    for (; !highlighter.AtLineEnd(); highlighter.NextToken()) {
      sum += TokenSum(highlighter.TokenStart(), highlighter.TokenLength(), highlighter.TokenAttribute());
      ++tokenCount;
    }
    stored[n] = highlighter.CurrentRange();
  }
  return sum;
}
