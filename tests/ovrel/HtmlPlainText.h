#pragma once
// The text behind scriptToHTML's answer, for checking that the answer keeps every byte: the tags
// removed and the five entities it writes decoded.

#include <string>
#include <string_view>
#include <utility>

// Answers false for an unclosed tag or an ampersand that starts none of the entities; Out then
// holds the text up to there.
inline bool PlainText(std::string_view Html, std::string& Out) {
  static const std::pair<std::string_view, char> Entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#0;", '\0'}};
  Out.clear();
  for (size_t i = 0; i < Html.size();) {
    if (Html[i] == '<') {
      size_t close = Html.find('>', i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    if (Html[i] != '&') {
      Out += Html[i++];
      continue;
    }
    bool decoded = false;
    for (auto [entity, byte] : Entities) {
      if (Html.substr(i, entity.size()) != entity) continue;
      Out += byte;
      i += entity.size();
      decoded = true;
      break;
    }
    if (!decoded) return false;
  }
  return true;
}
