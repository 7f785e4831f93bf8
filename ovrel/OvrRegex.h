#pragma once
// Regular expressions for the built-ins, on PCRE2. Patterns and texts are GBK like every script
// string; both are matched as Unicode, through UTF-8 with Unicode's classes (PCRE2's UTF and UCP
// modes), so "." and "[^a]" take whole characters and \w and \d know Chinese letters and
// full-width digits. Every result is cut from the GBK text itself, by the byte offsets that the
// UTF-8 offsets of a match stand for, so results are the text's own bytes. A byte of the text
// that begins no character is one character of its own (U+FFFD to the matcher).
//
// A match may take at most MatchLimit backtracking steps and JitStackBytes of stack; past them
// it fails with ValueError, so a pattern that backtracks catastrophically stops instead of
// running for ever. Compiled patterns are kept per engine (TRegexCache, in the engine's
// TLibState).

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Ovrel {

// One compiled pattern and the space its matches are reported in.
class TRegex {
public:
  TRegex(pcre2_code* Code);
  ~TRegex();
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  pcre2_code* Code() const { return FCode; }
  pcre2_match_data* Data() const { return FData; }
  // Capturing groups of the pattern, not counting the whole match.
  uint32_t Groups() const { return FGroups; }

private:
  pcre2_code* FCode;
  pcre2_match_data* FData;
  uint32_t FGroups;
};

class TRegexCache {
public:
  static constexpr size_t Capacity = 64;
  static constexpr uint32_t MatchLimit = 10000000;
  static constexpr size_t JitStackBytes = size_t(8) << 20;

  TRegexCache();
  ~TRegexCache();
  TRegexCache(const TRegexCache&) = delete;
  TRegexCache& operator=(const TRegexCache&) = delete;

  // The compiled pattern, from the cache or compiled now; a bad pattern raises ValueError
  // "Name(): ..." naming the byte of the pattern where it went wrong.
  TRegex& Get(std::string_view pattern, const char* Name);
  pcre2_match_context* MatchContext() const { return FContext; }

private:
  using TOrder = std::list<std::string>;
  struct TEntry {
    std::unique_ptr<TRegex> Regex;
    TOrder::iterator Place;
  };

  std::unordered_map<std::string, TEntry> FEntries;
  TOrder FOrder;  // most recently used first
  pcre2_match_context* FContext;
  pcre2_jit_stack* FJitStack;
};

// A GBK text as the matcher sees it: the text itself when it is plain ASCII, else its UTF-8
// form with marks that take a UTF-8 offset back to the GBK offset it stands for.
class TSubject {
public:
  explicit TSubject(std::string_view gbk);
  std::string_view Matched() const { return FAscii ? FGbk : std::string_view(FUtf8); }
  // The GBK offset of a UTF-8 offset that lies between characters. Fastest when the offsets
  // asked for grow, as they do along a search.
  size_t ToGbk(size_t utf8Offset) const;

private:
  struct TMark {
    size_t Utf8;
    size_t Gbk;
  };
  void Convert();
  void Walk(TMark& from, size_t utf8Offset) const;

  std::string_view FGbk;
  bool FAscii;
  std::string FUtf8;
  std::vector<TMark> FMarks;  // at least every MarkStep bytes of UTF-8, at character boundaries
  mutable TMark FCursor{0, 0};
};

// The matches of a pattern in a text, one after another, as Perl finds them: after an empty
// match the next one may not be empty at the same place.
class TRegexSearch {
public:
  TRegexSearch(TRegexCache& cache, TRegex& regex, const TSubject& subject, const char* Name)
      : FCache(cache), FRegex(regex), FSubject(subject), FName(Name) {}
  // Finds the next match; false when there is none.
  bool Next();
  // Where group g (0 is the whole match) lies in the GBK text; false when it took no part.
  bool Group(uint32_t g, size_t& start, size_t& end) const;
  uint32_t Groups() const { return FRegex.Groups(); }

private:
  bool Match(size_t start, uint32_t options);

  TRegexCache& FCache;
  TRegex& FRegex;
  const TSubject& FSubject;
  const char* FName;
  bool FStarted = false;
  bool FDone = false;
};

}  // namespace Ovrel
