#include "KeywordIndex.h"

#include "LexerBytes.h"
#include "SysUtils.h"

TKeywordIndex::TKeywordIndex(std::string list) : FList(std::move(list)) {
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
  IndexShortWords();
}

namespace {

// Bytes the lexer's words are made of, by the lexer's own byte table.
bool IsWordEntry(const char* entry, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (!LexerBytes::Has(static_cast<unsigned char>(entry[i]), LexerBytes::bfWord)) return false;
  return true;
}

// Odd multipliers from a fixed sequence, so every run builds the same table.
uint64_t MultiplierCandidate(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return (z ^ (z >> 31)) | 1;
}

}  // namespace

// Entries with other bytes can never equal a lexer word and are left out. Tables of eight to
// sixty-four slots per word are tried, a few multipliers each.
void TKeywordIndex::IndexShortWords() {
  std::vector<TShortSlot> words;
  for (const TSlot& slot : FSlots) {
    const char* entry = FList.data() + slot.Offset;
    if (!slot.Used || slot.Length > MaxShortLength || !IsWordEntry(entry, slot.Length)) continue;
    uint64_t bytes = 0;
    for (uint32_t i = 0; i < slot.Length; ++i)
      bytes |= uint64_t{static_cast<unsigned char>(entry[i])} << (8 * i);
    words.push_back({bytes, slot.Length});
  }
  int bits = 3;
  while ((size_t{1} << bits) < words.size() * 8) ++bits;
  uint64_t state = 0;
  for (int limit = bits + 3; bits <= limit && bits <= 16; ++bits)
    for (int attempt = 0; attempt < 64; ++attempt)
      if (PlaceShortWords(words, bits, MultiplierCandidate(state))) return;
}

bool TKeywordIndex::PlaceShortWords(const std::vector<TShortSlot>& words, int bits, uint64_t multiplier) {
  std::vector<TShortSlot> slots(size_t{1} << bits);
  for (const TShortSlot& word : words) {
    TShortSlot& slot = slots[(word.Key * multiplier) >> (64 - bits)];
    if (slot.Length != 0) return false;
    slot = word;
  }
  FShortSlots = std::move(slots);
  FShortMultiplier = multiplier;
  FShortShift = 64 - bits;
  FShortLength = MaxShortLength;
  return true;
}

void TKeywordIndex::AddEntry(uint32_t offset, uint32_t length) {
  const char* entry = FList.data() + offset;
  if (length == 0) {
    FHasEmpty = true;
    return;
  }
  if (ContainsWord(entry, length)) return;
  uint32_t i = Hash(entry, length) & FMask;
  while (FSlots[i].Used) i = (i + 1) & FMask;
  FSlots[i] = {offset, length, true};
  if (length > FMaxLength) FMaxLength = length;
  if (length < 64) FFirstLengths[static_cast<unsigned char>(entry[0])] |= uint64_t{1} << length;
}

bool TKeywordIndex::Contains(std::string_view word) const {
  if (word.find(',') != std::string_view::npos) return FramedSearch(word);
  return ContainsWord(word.data(), word.size());
}

// A word with commas in it can span several entries; only the search itself answers for it.
bool TKeywordIndex::FramedSearch(std::string_view word) const {
  std::string framed(1, ',');
  framed.append(word).push_back(',');
  std::string list(1, ',');
  list.append(FList).push_back(',');
  return list.find(framed) != std::string::npos;
}
