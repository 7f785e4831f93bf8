#include "EditorDriver.h"

namespace {

void RestoreLineRange(TSynCustomHighlighter& Highlighter, const std::vector<TSynRange>& Stored, size_t Line) {
  if (Line == 0)
    Highlighter.ClearRange();
  else
    Highlighter.RestoreRange(Stored[Line - 1]);
}

uint64_t TokenSum(int32_t Start, int32_t Length, const TSynHighlighterAttributes* Attribute) {
  return static_cast<uint64_t>(Start) * 31 + static_cast<uint64_t>(Length) +
         (reinterpret_cast<uintptr_t>(Attribute) >> 4);
}

}  // namespace

uint64_t ScanLikeEditor(TSynCustomHighlighter& Highlighter, const std::vector<std::string>& Lines,
                        std::vector<TSynRange>& Stored, uint64_t& Tokens) {
  uint64_t sum = 0;
  Stored.resize(Lines.size());
  std::vector<TSynToken> tokens;
  for (size_t n = 0; n < Lines.size(); ++n) {
    RestoreLineRange(Highlighter, Stored, n);
    const std::string& line = Lines[n];
    tokens.clear();
    Highlighter.ScanLine(line.c_str(), static_cast<int32_t>(line.size()), static_cast<int32_t>(n), tokens);
    for (const TSynToken& token : tokens) sum += TokenSum(token.Start, token.Length, token.Attribute);
    Tokens += tokens.size();
    Stored[n] = Highlighter.CurrentRange();
  }
  return sum;
}

uint64_t ScanTokenByToken(TSynCustomHighlighter& Highlighter, const std::vector<std::string>& Lines,
                          std::vector<TSynRange>& Stored, uint64_t& Tokens) {
  uint64_t sum = 0;
  Stored.resize(Lines.size());
  for (size_t n = 0; n < Lines.size(); ++n) {
    RestoreLineRange(Highlighter, Stored, n);
    const std::string& line = Lines[n];
    Highlighter.StartLine(line.c_str(), static_cast<int32_t>(line.size()), static_cast<int32_t>(n));
    for (; !Highlighter.AtLineEnd(); Highlighter.NextToken()) {
      sum += TokenSum(Highlighter.TokenStart(), Highlighter.TokenLength(), Highlighter.TokenAttribute());
      ++Tokens;
    }
    Stored[n] = Highlighter.CurrentRange();
  }
  return sum;
}
