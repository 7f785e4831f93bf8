#include "ZoZML.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ZoLock.h"
#include "ZoStrUtils.h"
#include "platform/Locale.h"

namespace {

const TCharSet& NameStartChars() {
  static const TCharSet Set = CharSetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
  return Set;
}

const TCharSet& NameChars() {
  static const TCharSet Set = NameStartChars() | CharSetOf(".:");
  return Set;
}

bool IsNameStart(char C) { return NameStartChars().test(static_cast<unsigned char>(C)); }

size_t LeadingSpaces(const std::string& Line) {
  size_t N = Line.find_first_not_of(' ');
  return N == std::string::npos ? Line.size() : N;
}

// The extension registry: entries sorted by extension under the locale's case-sensitive
// comparison, guarded by the unit lock.
class TFormatRegistry {
public:
  void Set(const std::string& Extension, uint8_t Format) {
    auto It = LowerBound(Extension);
    if (It != FEntries.end() && It->first == Extension)
      It->second = Format;
    else
      FEntries.insert(It, {Extension, Format});
  }

  uint8_t Get(const std::string& Extension) const {
    auto It = std::lower_bound(FEntries.begin(), FEntries.end(), Extension, Less);
    return It != FEntries.end() && It->first == Extension ? It->second : 0;
  }

private:
  using TEntry = std::pair<std::string, uint8_t>;
  static bool Less(const TEntry& Entry, const std::string& Extension) {
    return AnsiCompareStr(Entry.first, Extension) < 0;
  }
  std::vector<TEntry>::iterator LowerBound(const std::string& Extension) {
    return std::lower_bound(FEntries.begin(), FEntries.end(), Extension, Less);
  }
  std::vector<TEntry> FEntries;
};

// The unit's state: made while the program starts, before any window exists, and destroyed at
// exit, the registry first and then the lock.
class TZmlUnit {
public:
  TZmlUnit() : FLock(new TZoLock()), FRegistry(new TFormatRegistry()) {
    static const std::pair<const char*, uint8_t> Formats[] = {
        {".zml", 1}, {".ef", 1}, {".fcf", 1}, {".xml", 2}, {".efx", 2}, {".fcx", 2}, {".ini", 3}, {".ppc", 4}};
    for (const auto& [Extension, Format] : Formats) FRegistry->Set(Extension, Format);
  }
  ~TZmlUnit() {
    delete FRegistry;
    FRegistry = nullptr;
    delete FLock;
    FLock = nullptr;
  }

  // Runs Action on the registry under the unit lock; does nothing once the unit is finalised.
  template <typename TAction>
  void WithRegistry(TAction Action) {
    if (!FLock) return;
    FLock->Lock();
    try {
      Action(*FRegistry);
    } catch (...) {
      FLock->Unlock();
      throw;
    }
    FLock->Unlock();
  }

private:
  TZoLock* FLock;
  TFormatRegistry* FRegistry;
};

TZmlUnit Unit;

// The extension of a file name, from the last dot behind the last path or drive separator,
// turned into lower case.
std::string LowerExtension(const std::string& FileName) {
  std::string Name = Trim(FileName);
  size_t Dot = Name.rfind('.');
  size_t Separator = Name.find_last_of("/\\:");
  if (Dot == std::string::npos || (Separator != std::string::npos && Dot < Separator)) return std::string();
  std::string Extension = Name.substr(Dot);
  for (char& C : Extension) C = LowerChar(C);
  return Extension;
}

}  // namespace

// ---- name rule and values ----

// Every byte counts, a zero byte too: a name cut at its first zero byte could carry a "=" or
// any other byte behind it into the attribute list.
bool IsTagName(const std::string& S) {
  if (S.empty() || !IsNameStart(S[0])) return false;
  return std::all_of(S.begin(), S.end(), [](char C) { return NameChars().test(static_cast<unsigned char>(C)); });
}

void CheckTagName(const std::string& S) {
  if (!IsTagName(S)) throw TZmlException(Format("Invalid tag name (%s)", {S}));
}

std::string UnescapeValue(std::string_view S) {
  std::string R;
  R.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] != '\\') {
      R += S[I];
      continue;
    }
    char Next = I + 1 < S.size() ? S[I + 1] : '\0';
    if (Next != '\\' && Next != 'n' && Next != 'r') break;
    R += Next == 'n' ? '\n' : Next == 'r' ? '\r' : '\\';
    ++I;
  }
  if (!R.empty() && R.back() == ';') R.pop_back();
  return R;
}

// ---- format registry ----

void RegisterFormat(const std::string& FileName, uint8_t Format) {
  std::string Extension = LowerExtension(FileName);
  if (Extension.empty()) return;
  Unit.WithRegistry([&](TFormatRegistry& Registry) { Registry.Set(Extension, Format); });
}

uint8_t RegisteredFormat(const std::string& FileName) {
  std::string Extension = LowerExtension(FileName);
  uint8_t Format = 0;
  if (!Extension.empty())
    Unit.WithRegistry([&](TFormatRegistry& Registry) { Format = Registry.Get(Extension); });
  return Format;
}

// ---- TZmlReader ----

TZmlReader::TZmlReader(TZoStream* Stream) : FStream(Stream) { Reset(); }

TZmlReader::~TZmlReader() {
  if (FOwnsStream) delete FStream;
}

void TZmlReader::Reset() {
  FKind = zkNone;
  FName.clear();
  FValue.clear();
  FLevel = 0;
  FIsNode = false;
  FStopped = true;
}

void TZmlReader::Read() {
  FStopped = false;
  FHasPending = false;
  FPending.clear();
  try {
    ReadTokens();
  } catch (...) {
    Reset();
    throw;
  }
  Reset();
}

// The root first; then every line one level deeper than the line before it at most.
void TZmlReader::ReadTokens() {
  if (!ParseLine() || FLevel != 0 || !FIsNode) return;
  FKind = zkRoot;
  FireToken();
  for (int32_t Previous = 0; !FStopped && ParseLine() && FLevel > 0 && FLevel <= Previous + 1;) {
    Previous = FLevel;
    FKind = FIsNode ? zkNode : zkAttribute;
    FireToken();
  }
}

void TZmlReader::FireToken() {
  if (!FOnToken) return;
  bool StopNow = FStopped;
  FOnToken(this, StopNow);
  if (StopNow) FStopped = true;
}

// The next line that is not empty once its trailing bytes 0 to 32 are cut: the pending line
// first, then the stream's.
bool TZmlReader::NextLine(std::string& Line) {
  if (FHasPending) {
    FHasPending = false;
    Line = std::move(FPending);
    return true;
  }
  while (FStream->ReadLine(Line)) {
    Line = TrimRight(Line);
    if (!Line.empty()) return true;
  }
  return false;
}

// Fills Level, IsNode, Name and Value from the next line; false when the line ends the document.
bool TZmlReader::ParseLine() {
  std::string Line;
  if (!NextLine(Line)) return false;
  size_t Column = 1 + LeadingSpaces(Line);
  if (Column % 2 == 0) return false;
  char First = Line[Column - 1];
  if (First != '.' && !IsNameStart(First)) return false;
  FLevel = static_cast<int32_t>((Column - 1) / 2);
  FIsNode = First != '.';
  if (!FIsNode) ++Column;
  return Column - 1 < Line.size() && ParseItem(std::string_view(Line).substr(Column - 1), Column);
}

// Rest is the line from the name on, which starts in Column: name=value, or a name alone, which
// takes no continuation lines.
bool TZmlReader::ParseItem(std::string_view Rest, size_t Column) {
  std::string RawValue;
  FName = SplitAt(Rest, "=", RawValue);
  bool HasValue = !FName.empty();
  if (!HasValue) {
    FName = std::string(Rest);
    RawValue.clear();
  }
  if (!IsTagName(FName)) return false;
  FValue = UnescapeValue(RawValue);
  std::string Piece;
  if (HasValue)
    while (ReadContinuation(Column + FName.size(), Piece)) FValue += "\r\n" + Piece;
  return true;
}

// A line whose first non-blank byte is "=" in exactly Column continues the value; any other
// line is held back as the next line of the document.
bool TZmlReader::ReadContinuation(size_t Column, std::string& Piece) {
  FHasPending = false;
  std::string Line;
  if (!NextLine(Line)) return false;
  size_t Spaces = LeadingSpaces(Line);
  if (Spaces + 1 == Column && Line[Spaces] == '=') {
    Piece = UnescapeValue(std::string_view(Line).substr(Spaces + 1));
    return true;
  }
  FPending = std::move(Line);
  FHasPending = true;
  return false;
}
