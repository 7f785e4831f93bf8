#pragma once
// A fast answer to "does this word stand in the comma-separated list?", equal to searching the
// word framed by commas in the list framed by commas.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TKeywordIndex {
public:
  explicit TKeywordIndex(std::string List = {});

  const std::string& List() const { return FList; }
  // True when ","+Word+"," occurs in ","+List+",". For a word without commas that is: the word
  // equals one of the list's entries byte for byte (an empty word matches an empty entry).
  bool Contains(const char* Word, size_t Length) const;
  bool Contains(std::string_view Word) const { return Contains(Word.data(), Word.size()); }

private:
  struct TSlot {
    uint32_t Offset = 0;
    uint32_t Length = 0;
    bool Used = false;
  };

  static uint32_t Hash(const char* Word, size_t Length, bool& HasComma);
  void AddEntry(uint32_t Offset, uint32_t Length);
  bool FramedSearch(std::string_view Word) const;

  std::string FList;
  std::vector<TSlot> FSlots;  // open addressing; the size is a power of two, at most half used
  uint32_t FMask = 0;
  size_t FMaxLength = 0;
  uint64_t FLengths = 0;  // bit n set when an entry of length n (below 64) exists
};
