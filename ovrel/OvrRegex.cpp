/*
 * Matches GBK patterns against GBK texts through PCRE2 in UTF-8. On a miss, TRegexCache::Get
 * converts and compiles a pattern and evicts the least recently used one. TSubject gives the
 * matcher a UTF-8 text and maps its offsets back to GBK bytes. TRegexSearch::Next calls Match
 * under the cache's match context and its limits. Results sit in the TRegex's own match data, so
 * Group reads whatever that regex matched last.
 */
#include "OvrRegex.h"

#include <algorithm>

#include "OvrError.h"
#include "OvrGbk.h"

namespace Ovrel {

namespace {

// UTF-8 bytes between TSubject marks, and also the longest ASCII run copied in one step, so that
// long ASCII stretches still get marks.
constexpr size_t MarkStep = 256;
constexpr uint32_t HeapLimitKiB = 256 * 1024;

[[noreturn]] void Fail(const char* Name, TErrorCode Code, const std::string& Message) {
  throw EOvrError(Code, std::string(Name) + "(): " + Message);
}

std::string ErrorText(int error) {
  PCRE2_UCHAR text[256];
  int n = pcre2_get_error_message(error, text, sizeof(text));
  return n < 0 ? "error " + std::to_string(error) : std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

std::unique_ptr<TRegex> Compile(std::string_view pattern, const char* Name) {
  std::string utf8;
  size_t bad = 0;
  if (!GbkToUtf8(pattern, utf8, &bad))
    Fail(Name, ecValue, "the pattern \"" + Printable(pattern) + "\" is not GBK text at byte " + std::to_string(bad));
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(utf8.data()), utf8.size(),
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK, &error, &offset, nullptr);
  if (!code) {
    // PCRE2's error offset counts bytes of the UTF-8 pattern, so a TSubject of the pattern maps it
    // back to a GBK byte, clamped to the end.
    size_t at = TSubject(pattern).ToGbk(std::min<size_t>(offset, utf8.size()));
    Fail(Name, ecValue, "bad pattern \"" + Printable(pattern) + "\" at byte " + std::to_string(at) + ": " + ErrorText(error));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // where it cannot, the interpreter matches
  return std::make_unique<TRegex>(code);
}

}  // namespace

// ---- TRegex

TRegex::TRegex(pcre2_code* Code) : FCode(Code), FData(pcre2_match_data_create_from_pattern(Code, nullptr)), FGroups(0) {
  pcre2_pattern_info(Code, PCRE2_INFO_CAPTURECOUNT, &FGroups);
  // A throwing constructor runs no destructor, so the code handed over is freed here.
  if (!FData) {
    pcre2_code_free(FCode);
    throw EOvrError(ecMemory, "out of memory");
  }
}

TRegex::~TRegex() {
  pcre2_match_data_free(FData);
  pcre2_code_free(FCode);
}

// ---- TRegexCache

TRegexCache::TRegexCache()
    : FContext(pcre2_match_context_create(nullptr)), FJitStack(pcre2_jit_stack_create(32 * 1024, JitStackBytes, nullptr)) {
  if (!FContext) throw EOvrError(ecMemory, "out of memory");
  pcre2_set_match_limit(FContext, MatchLimit);
  pcre2_set_heap_limit(FContext, HeapLimitKiB);
  // Without a JIT stack of its own, PCRE2 falls back to its default one.
  if (FJitStack) pcre2_jit_stack_assign(FContext, nullptr, FJitStack);
}

TRegexCache::~TRegexCache() {
  FEntries.clear();
  pcre2_match_context_free(FContext);
  if (FJitStack) pcre2_jit_stack_free(FJitStack);
}

// A hit moves its key to the front of FOrder, which keeps FOrder.back() the least recently used;
// the returned reference lasts until later misses evict that entry.
TRegex& TRegexCache::Get(std::string_view pattern, const char* Name) {
  std::string key(pattern);
  auto found = FEntries.find(key);
  if (found != FEntries.end()) {
    FOrder.splice(FOrder.begin(), FOrder, found->second.Place);
    return *found->second.Regex;
  }
  // The pattern is compiled before any eviction, so a bad pattern throws and leaves the cache
  // unchanged.
  std::unique_ptr<TRegex> regex = Compile(pattern, Name);
  if (FEntries.size() >= Capacity) {
    FEntries.erase(FOrder.back());
    FOrder.pop_back();
  }
  FOrder.push_front(key);
  TRegex& result = *regex;
  FEntries.emplace(std::move(key), TEntry{std::move(regex), FOrder.begin()});
  return result;
}

// ---- TSubject

TSubject::TSubject(std::string_view gbk) : FGbk(gbk), FAscii(AsciiRunLength(gbk, 0) == gbk.size()) {
  // An ASCII-only text is already UTF-8, so it needs no copy or marks and ToGbk returns offsets
  // unchanged.
  if (!FAscii) Convert();
}

void TSubject::Convert() {
  FUtf8.reserve(FGbk.size() + FGbk.size() / 2);
  FMarks.push_back({0, 0});
  size_t next = MarkStep;
  for (size_t i = 0; i < FGbk.size();) {
    // Apart from the first mark {0,0}, marks are set only here, between characters, once MarkStep
    // UTF-8 bytes have passed since the last one.
    if (FUtf8.size() >= next) {
      FMarks.push_back({FUtf8.size(), i});
      next = FUtf8.size() + MarkStep;
    }
    if (static_cast<unsigned char>(FGbk[i]) < 0x80) {
      size_t run = std::min(AsciiRunLength(FGbk, i), MarkStep);
      FUtf8.append(FGbk.data() + i, run);
      i += run;
      continue;
    }
    size_t length = GbkCharLength(FGbk.data() + i, FGbk.size() - i);
    int32_t code = GbkToUnicode(FGbk.substr(i, length));
    AppendUtf8(FUtf8, code < 0 ? 0xFFFD : static_cast<char32_t>(code));
    i += length;
  }
}

// Steps a pair of character boundaries forward to utf8Offset; each UTF-8 character came from
// exactly one GBK character, U+FFFD included, so both offsets advance together.
void TSubject::Walk(TMark& from, size_t utf8Offset) const {
  while (from.Utf8 < utf8Offset) {
    unsigned char b = static_cast<unsigned char>(FUtf8[from.Utf8]);
    if (b < 0x80) {
      size_t run = std::min(AsciiRunLength(FUtf8, from.Utf8), utf8Offset - from.Utf8);
      from.Utf8 += run;
      from.Gbk += run;
      continue;
    }
    from.Utf8 += Utf8CharLength(b);
    from.Gbk += GbkCharLength(FGbk.data() + from.Gbk, FGbk.size() - from.Gbk);
  }
}

size_t TSubject::ToGbk(size_t utf8Offset) const {
  if (FAscii) return utf8Offset;
  if (utf8Offset < FCursor.Utf8 || utf8Offset - FCursor.Utf8 > MarkStep) {
    auto after = std::upper_bound(FMarks.begin(), FMarks.end(), utf8Offset,
                                  [](size_t offset, const TMark& mark) { return offset < mark.Utf8; });
    const TMark& mark = *(after - 1);
    // Jumps to the mark only when going backwards or when the mark lies past the cursor: with the
    // cursor at 300, offset 700 and marks at 256 and 512, it jumps to 512; with 256 as the last
    // mark, it walks on from 300.
    if (utf8Offset < FCursor.Utf8 || mark.Utf8 > FCursor.Utf8) FCursor = mark;
  }
  Walk(FCursor, utf8Offset);
  return FCursor.Gbk;
}

// ---- TRegexSearch

bool TRegexSearch::Match(size_t start, uint32_t options) {
  std::string_view text = FSubject.Matched();
  int rc = pcre2_match(FRegex.Code(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                       options | PCRE2_NO_UTF_CHECK, FRegex.Data(), FCache.MatchContext());
  if (rc >= 0) return true;
  switch (rc) {
    case PCRE2_ERROR_NOMATCH: return false;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
      Fail(FName, ecValue, "matching gave up after " + std::to_string(TRegexCache::MatchLimit) +
                               " steps: the pattern backtracks too much on this text");
    case PCRE2_ERROR_JIT_STACKLIMIT:
      Fail(FName, ecValue, "matching gave up: the pattern needs more than " +
                               std::to_string(TRegexCache::JitStackBytes >> 20) + " MB of stack on this text");
    case PCRE2_ERROR_NOMEMORY: Fail(FName, ecMemory, "out of memory while matching");
    default: Fail(FName, ecValue, "matching failed: " + ErrorText(rc));
  }
}

bool TRegexSearch::Next() {
  if (FDone) return false;
  if (!FStarted) {
    FStarted = true;
    FDone = !Match(0, 0);
    return !FDone;
  }
  const PCRE2_SIZE* found = pcre2_get_ovector_pointer(FRegex.Data());
  std::string_view text = FSubject.Matched();
  size_t start = found[1];
  // After an empty match, this tries a non-empty match anchored at the same place, and otherwise
  // steps one UTF-8 character. Example: "a*" on "ba" gives "" at 0; the anchored try fails on "b",
  // so the search finds "a" at 1 to 2, then "" at 2, then stops at the end.
  if (found[0] == found[1]) {
    if (start >= text.size()) {
      FDone = true;
      return false;
    }
    if (Match(start, PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED)) return true;
    start += Utf8CharLength(static_cast<unsigned char>(text[start]));
  }
  FDone = !Match(start, 0);
  return !FDone;
}

bool TRegexSearch::Group(uint32_t g, size_t& start, size_t& end) const {
  const PCRE2_SIZE* found = pcre2_get_ovector_pointer(FRegex.Data());
  // The match data was sized from the pattern, so any g up to Groups() lies inside the offset
  // vector; a group that took no part reads PCRE2_UNSET.
  if (g > FRegex.Groups() || found[2 * g] == PCRE2_UNSET) return false;
  start = FSubject.ToGbk(found[2 * g]);
  end = FSubject.ToGbk(found[2 * g + 1]);
  return true;
}

}  // namespace Ovrel
