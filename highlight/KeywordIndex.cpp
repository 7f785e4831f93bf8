#include "KeywordIndex.h"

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

void TKeywordIndex::AddEntry(uint32_t Offset, uint32_t Length) {
  const char* entry = FList.data() + Offset;
  if (Length == 0) {
    FHasEmpty = true;
    return;
  }
  if (ContainsWord(entry, Length)) return;
  uint32_t i = Hash(entry, Length) & FMask;
  while (FSlots[i].Used) i = (i + 1) & FMask;
  FSlots[i] = {Offset, Length, true};
  if (Length > FMaxLength) FMaxLength = Length;
  if (Length < 64) FFirstLengths[static_cast<unsigned char>(entry[0])] |= uint64_t{1} << Length;
}

bool TKeywordIndex::Contains(std::string_view Word) const {
  if (Word.find(',') != std::string_view::npos) return FramedSearch(Word);
  return ContainsWord(Word.data(), Word.size());
}

// A word with commas in it can span several entries; only the search itself answers for it.
bool TKeywordIndex::FramedSearch(std::string_view Word) const {
  std::string framed(1, ',');
  framed.append(Word).push_back(',');
  std::string list(1, ',');
  list.append(FList).push_back(',');
  return list.find(framed) != std::string::npos;
}
