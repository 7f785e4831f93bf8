#include "KeywordIndex.h"

#include <cstring>

#include "SysUtils.h"

TKeywordIndex::TKeywordIndex(std::string List) : FList(std::move(List)) {
  if (FList.size() > UINT32_MAX / 2) throw EListError("Keyword list too long");
  size_t entries = 1;
  for (char c : FList) entries += c == ',';
  size_t size = 8;
  while (size < entries * 2) size *= 2;
  FSlots.resize(size);
  FMask = static_cast<uint32_t>(size - 1);
  size_t start = 0;
  for (size_t i = 0; i <= FList.size(); ++i) {
    if (i < FList.size() && FList[i] != ',') continue;
    AddEntry(static_cast<uint32_t>(start), static_cast<uint32_t>(i - start));
    start = i + 1;
  }
}

uint32_t TKeywordIndex::Hash(const char* Word, size_t Length, bool& HasComma) {
  uint32_t h = 2166136261u;
  HasComma = false;
  for (size_t i = 0; i < Length; ++i) {
    HasComma |= Word[i] == ',';
    h = (h ^ static_cast<unsigned char>(Word[i])) * 16777619u;
  }
  return h;
}

void TKeywordIndex::AddEntry(uint32_t Offset, uint32_t Length) {
  const char* entry = FList.data() + Offset;
  if (Contains(entry, Length)) return;
  bool hasComma;
  uint32_t i = Hash(entry, Length, hasComma) & FMask;
  while (FSlots[i].Used) i = (i + 1) & FMask;
  FSlots[i] = {Offset, Length, true};
  if (Length > FMaxLength) FMaxLength = Length;
  if (Length < 64) FLengths |= uint64_t{1} << Length;
}

bool TKeywordIndex::Contains(const char* Word, size_t Length) const {
  bool hasComma;
  uint32_t h = Hash(Word, Length, hasComma);
  if (hasComma) return FramedSearch({Word, Length});
  if (Length > FMaxLength) return false;
  if (Length < 64 && (FLengths & (uint64_t{1} << Length)) == 0) return false;
  for (uint32_t i = h & FMask; FSlots[i].Used; i = (i + 1) & FMask) {
    const TSlot& slot = FSlots[i];
    if (slot.Length == Length && std::memcmp(FList.data() + slot.Offset, Word, Length) == 0)
      return true;
  }
  return false;
}

// A word with commas in it can span several entries; only the search itself answers for it.
bool TKeywordIndex::FramedSearch(std::string_view Word) const {
  std::string framed = "," + std::string(Word) + ",";
  return ("," + FList + ",").find(framed) != std::string::npos;
}
