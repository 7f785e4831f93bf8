#include "ZoStrUtils.h"

#include "platform/CodePage.h"

namespace {

std::string_view UpToZero(std::string_view S) { return S.substr(0, S.find('\0')); }

// The bytes of S from the 0-based start to the end; empty when start lies behind the end.
std::string CopyFrom(std::string_view S, size_t start) {
  return start < S.size() ? std::string(S.substr(start)) : std::string();
}

}  // namespace

TCharSet CharSetOf(std::string_view chars) {
  TCharSet set;
  for (unsigned char c : chars) set.set(c);
  return set;
}

bool ConsistsOf(const char* p, const TCharSet& chars) {
  if (!p || *p == '\0' || !chars.test(static_cast<unsigned char>(*p))) return false;
  // The caller's set may hold the zero character; the scan must still stop at the terminator.
  TCharSet members = chars;
  members.reset(0);
  while (members.test(static_cast<unsigned char>(*++p))) {
  }
  return *p == '\0';
}

size_t AnsiPos(std::string_view Sub, std::string_view S) {
  Sub = UpToZero(Sub);
  S = UpToZero(S);
  if (Sub.empty() || S.size() < Sub.size()) return 0;
  for (size_t i = 0; i + Sub.size() <= S.size();) {
    if (S.compare(i, Sub.size(), Sub) == 0) return i + 1;
    i += IsLeadByte(static_cast<unsigned char>(S[i])) && i + 1 < S.size() ? 2 : 1;
  }
  return 0;
}

std::string StrAfter(std::string_view S, std::string_view Sub) {
  size_t p = AnsiPos(Sub, S);
  return p == 0 ? std::string() : CopyFrom(S, p - 1 + Sub.size());
}

std::string SplitAt(std::string_view S, std::string_view Sub, std::string& right) {
  size_t p = AnsiPos(Sub, S);
  if (p == 0) {
    right.clear();
    return std::string();
  }
  std::string left(S.substr(0, p - 1));
  right = CopyFrom(S, p - 1 + Sub.size());  // S may view right's own text
  return left;
}
