#include "ZoStrUtils.h"

#include "platform/CodePage.h"

namespace {

std::string_view UpToZero(std::string_view S) { return S.substr(0, S.find('\0')); }

// The bytes of S from the 0-based Start to the end; empty when Start lies behind the end.
std::string CopyFrom(std::string_view S, size_t Start) {
  return Start < S.size() ? std::string(S.substr(Start)) : std::string();
}

}  // namespace

TCharSet CharSetOf(std::string_view Chars) {
  TCharSet Set;
  for (unsigned char C : Chars) Set.set(C);
  return Set;
}

bool ConsistsOf(const char* P, const TCharSet& Chars) {
  if (!P || *P == '\0' || !Chars.test(static_cast<unsigned char>(*P))) return false;
  // The caller's set may hold the zero character; the scan must still stop at the terminator.
  TCharSet Members = Chars;
  Members.reset(0);
  while (Members.test(static_cast<unsigned char>(*++P))) {
  }
  return *P == '\0';
}

size_t AnsiPos(std::string_view Sub, std::string_view S) {
  Sub = UpToZero(Sub);
  S = UpToZero(S);
  if (Sub.empty() || S.size() < Sub.size()) return 0;
  for (size_t I = 0; I + Sub.size() <= S.size();) {
    if (S.compare(I, Sub.size(), Sub) == 0) return I + 1;
    I += IsLeadByte(static_cast<unsigned char>(S[I])) && I + 1 < S.size() ? 2 : 1;
  }
  return 0;
}

std::string StrAfter(std::string_view S, std::string_view Sub) {
  size_t P = AnsiPos(Sub, S);
  return P == 0 ? std::string() : CopyFrom(S, P - 1 + Sub.size());
}

std::string SplitAt(std::string_view S, std::string_view Sub, std::string& Right) {
  size_t P = AnsiPos(Sub, S);
  if (P == 0) {
    Right.clear();
    return std::string();
  }
  std::string Left(S.substr(0, P - 1));
  Right = CopyFrom(S, P - 1 + Sub.size());  // S may view Right's own text
  return Left;
}
