#pragma once
// The text behind scriptToHTML's answer, for checking that the answer keeps every byte: the tags
// removed and the five entities it writes decoded.

#include <string>
#include <string_view>
#include <utility>

// Answers false for an unclosed tag or an ampersand that starts none of the entities; out then
// holds the text up to there.
inline bool PlainText(std::string_view html, std::string& out) {
  static const std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#0;", '\0'}};
  out.clear();
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      size_t close = html.find('>', i);
      if (close == std::string_view::npos) return false;
      i = close + 1;
      continue;
    }
    if (html[i] != '&') {
      out += html[i++];
      continue;
    }
    bool decoded = false;
    for (auto [entity, byte] : entities) {
      if (html.substr(i, entity.size()) != entity) continue;
      out += byte;
      i += entity.size();
      decoded = true;
      break;
    }
    if (!decoded) return false;
  }
  return true;
}
