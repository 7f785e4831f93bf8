#pragma once
// A fast answer to "does this word stand in the comma-separated list?", equal to searching the
// word framed by commas in the list framed by commas.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TKeywordIndex {
public:
  explicit TKeywordIndex(std::string list = {});

  const std::string& List() const { return FList; }
  // True when ","+word+"," occurs in ","+List+",". For a word without commas that is: the word
  // equals one of the list's entries byte for byte (an empty word matches an empty entry).
  bool Contains(std::string_view word) const;
  // The same answer for a word without commas, as the lexer's words are, found faster.
  bool ContainsWord(const char* word, size_t length) const {
    if (length == 0) return FHasEmpty;
    if (length < 64) {
      if (((FFirstLengths[static_cast<unsigned char>(word[0])] >> length) & 1) == 0) return false;
    } else if (length > FMaxLength) {
      return false;
    }
    for (uint32_t i = Hash(word, length) & FMask; FSlots[i].Used; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (slot.Length == length && Equal(FList.data() + slot.Offset, word, length)) return true;
    }
    return false;
  }

  // The same answer for a lexer word (letters, digits, underscore) of Length bytes packed by
  // WordKey, without a branch, when Length is at most ShortLength(); for longer words ask
  // ContainsWord.
  bool ContainsShortWord(uint64_t key, size_t length) const {
    const TShortSlot& slot = FShortSlots[(key * FShortMultiplier) >> FShortShift];
    return (slot.Key == key) & (slot.Length == length);  // not &&: no branch to mispredict
  }
  size_t ShortLength() const { return FShortLength; }
  static constexpr size_t MaxShortLength = 8;
  // The first Length bytes of word, the first byte lowest; Length 1 to 8.
  static uint64_t WordKey(uint64_t bytes, size_t length) {
    return bytes & (~uint64_t{0} >> (64 - 8 * length));
  }

private:
  struct TShortSlot {
    uint64_t Key = 0;
    uint64_t Length = 0;  // 0: no entry
  };
  struct TSlot {
    uint32_t Offset = 0;
    uint32_t Length = 0;
    bool Used = false;
  };

  // Keywords differ in length and in their first, middle and last bytes often enough.
  static uint32_t Hash(const char* word, size_t length) {
    auto byte = [word](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(word[i])); };
    uint32_t h = static_cast<uint32_t>(length) * 0x9E3779B1u;
    h ^= byte(0) * 0x85EBCA77u;
    h ^= byte(length / 2) * 0x27D4EB2Fu;
    h ^= byte(length - 1) * 0xC2B2AE3Du;
    return h ^ (h >> 15);
  }
  static bool Equal(const char* a, const char* b, size_t length) {
    for (size_t i = 0; i < length; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  void AddEntry(uint32_t offset, uint32_t length);
  bool FramedSearch(std::string_view word) const;
  void IndexShortWords();
  bool PlaceShortWords(const std::vector<TShortSlot>& words, int bits, uint64_t multiplier);

  std::string FList;
  std::vector<TSlot> FSlots;  // open addressing; the size is a power of two, at most half used
  uint32_t FMask = 0;
  size_t FMaxLength = 0;
  bool FHasEmpty = false;
  // Bit n of the word for byte b: an entry of length n (1 to 63) starts with b. Most words that
  // are no keyword are told by this alone.
  uint64_t FFirstLengths[256] = {};
  // The entries of up to eight word bytes, each alone in its slot (a collision-free
  // multiplicative hash), so that the lexer's test is one load and one compare. Without such a
  // hash (a list of very many entries) FShortLength is 0 and every word asks ContainsWord.
  std::vector<TShortSlot> FShortSlots = std::vector<TShortSlot>(1);
  uint64_t FShortMultiplier = 0;
  int FShortShift = 63;
  size_t FShortLength = 0;
};
