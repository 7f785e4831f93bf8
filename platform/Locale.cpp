#include "Locale.h"

#include <cwctype>
#include <locale.h>
#include <string>
#include <wchar.h>

#include "CodePage.h"

namespace {

locale_t CollationLocale() {
  static locale_t L = [] {
    locale_t R = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    return R ? R : newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return L;
}

// The text's characters; a byte that is not part of a GBK character becomes the lone surrogate
// U+DC00 + byte, which no character decodes to. So every text, valid or not, takes part in one
// consistent order (a sorted list stays sorted and searchable) and different bytes stay apart.
std::wstring CollationChars(std::string_view S) {
  std::wstring All, Piece;
  size_t Bad = 0;
  while (!S.empty()) {
    if (TryAnsiToWide(S, Piece, &Bad)) return All + Piece;
    All += Piece;
    All += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(S[Bad]));
    S.remove_prefix(Bad + 1);
  }
  return All;
}

int Compare(std::string_view S1, std::string_view S2, bool IgnoreCase) {
  std::wstring W1 = CollationChars(S1), W2 = CollationChars(S2);
  locale_t L = CollationLocale();
  if (IgnoreCase) {
    for (wchar_t& C : W1) C = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(C), L));
    for (wchar_t& C : W2) C = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(C), L));
  }
  // wcscoll stops at a zero character; texts with zero bytes inside compare piece by piece.
  size_t P1 = 0, P2 = 0;
  for (;;) {
    int R = wcscoll_l(W1.c_str() + P1, W2.c_str() + P2, L);
    if (R != 0) return R < 0 ? -1 : 1;
    P1 = W1.find(L'\0', P1);
    P2 = W2.find(L'\0', P2);
    if (P1 == std::wstring::npos || P2 == std::wstring::npos)
      return P1 == P2 ? 0 : (P1 == std::wstring::npos ? -1 : 1);
    ++P1;
    ++P2;
  }
}

}  // namespace

int AnsiCompareStr(std::string_view S1, std::string_view S2) { return Compare(S1, S2, false); }

int AnsiCompareText(std::string_view S1, std::string_view S2) { return Compare(S1, S2, true); }
