#include "Locale.h"

#include <cwctype>
#include <locale.h>
#include <string>
#include <wchar.h>

#include "CodePage.h"

namespace {

locale_t CollationLocale() {
  static locale_t l = [] {
    locale_t r = newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    return r ? r : newlocale(LC_COLLATE_MASK | LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return l;
}

// The text's characters; a byte that is not part of a GBK character becomes the lone surrogate
// U+DC00 + byte, which no character decodes to. So every text, valid or not, takes part in one
// consistent order (a sorted list stays sorted and searchable) and different bytes stay apart.
std::wstring CollationChars(std::string_view S) {
  std::wstring all, piece;
  size_t bad = 0;
  while (!S.empty()) {
    if (TryAnsiToWide(S, piece, &bad)) return all + piece;
    all += piece;
    all += static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(S[bad]));
    S.remove_prefix(bad + 1);
  }
  return all;
}

int Compare(std::string_view s1, std::string_view s2, bool ignoreCase) {
  std::wstring w1 = CollationChars(s1), w2 = CollationChars(s2);
  locale_t l = CollationLocale();
  if (ignoreCase) {
    for (wchar_t& c : w1) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), l));
    for (wchar_t& c : w2) c = static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), l));
  }
  // wcscoll stops at a zero character; texts with zero bytes inside compare piece by piece.
  size_t p1 = 0, p2 = 0;
  for (;;) {
    int r = wcscoll_l(w1.c_str() + p1, w2.c_str() + p2, l);
    if (r != 0) return r < 0 ? -1 : 1;
    p1 = w1.find(L'\0', p1);
    p2 = w2.find(L'\0', p2);
    if (p1 == std::wstring::npos || p2 == std::wstring::npos)
      return p1 == p2 ? 0 : (p1 == std::wstring::npos ? -1 : 1);
    ++p1;
    ++p2;
  }
}

}  // namespace

int AnsiCompareStr(std::string_view s1, std::string_view s2) { return Compare(s1, s2, false); }

int AnsiCompareText(std::string_view s1, std::string_view s2) { return Compare(s1, s2, true); }
