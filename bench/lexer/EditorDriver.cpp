#include "EditorDriver.h"

uint64_t ScanLikeEditor(TSynCustomHighlighter& Highlighter, const std::vector<std::string>& Lines,
                        std::vector<TSynRange>& Stored, uint64_t& Tokens) {
  uint64_t sum = 0;
  Stored.resize(Lines.size());
  for (size_t n = 0; n < Lines.size(); ++n) {
    if (n == 0)
      Highlighter.ClearRange();
    else
      Highlighter.RestoreRange(Stored[n - 1]);
    const std::string& line = Lines[n];
    Highlighter.StartLine(line.c_str(), static_cast<int32_t>(line.size()), static_cast<int32_t>(n));
    for (; !Highlighter.AtLineEnd(); Highlighter.NextToken()) {
      uintptr_t attribute = reinterpret_cast<uintptr_t>(Highlighter.TokenAttribute());
      sum += static_cast<uint64_t>(Highlighter.TokenStart()) * 31 +
             static_cast<uint64_t>(Highlighter.TokenLength()) + (attribute >> 4);
      ++Tokens;
    }
    Stored[n] = Highlighter.CurrentRange();
  }
  return sum;
}
