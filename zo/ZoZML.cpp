#include "ZoZML.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ZoLock.h"
#include "ZoStrUtils.h"
#include "platform/Locale.h"

namespace {

const TCharSet& NameStartChars() {
  static const TCharSet set = CharSetOf("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
  return set;
}

const TCharSet& NameChars() {
  static const TCharSet set = NameStartChars() | CharSetOf(".:");
  return set;
}

bool IsNameStart(char c) { return NameStartChars().test(static_cast<unsigned char>(c)); }

size_t LeadingSpaces(const std::string& Line) {
  size_t n = Line.find_first_not_of(' ');
  return n == std::string::npos ? Line.size() : n;
}

// The extension registry: entries sorted by extension under the locale's case-sensitive
// comparison, guarded by the unit lock.
class TFormatRegistry {
public:
  void Set(const std::string& extension, uint8_t Format) {
    auto it = LowerBound(extension);
    if (it != FEntries.end() && it->first == extension)
      it->second = Format;
    else
      FEntries.insert(it, {extension, Format});
  }

  uint8_t Get(const std::string& extension) const {
    auto it = std::lower_bound(FEntries.begin(), FEntries.end(), extension, Less);
    return it != FEntries.end() && it->first == extension ? it->second : 0;
  }

private:
  using TEntry = std::pair<std::string, uint8_t>;
  static bool Less(const TEntry& entry, const std::string& extension) {
    return AnsiCompareStr(entry.first, extension) < 0;
  }
  std::vector<TEntry>::iterator LowerBound(const std::string& extension) {
    return std::lower_bound(FEntries.begin(), FEntries.end(), extension, Less);
  }
  std::vector<TEntry> FEntries;
};

// The unit's state: made while the program starts, before any window exists, and destroyed at
// exit, the registry first and then the lock.
class TZmlUnit {
public:
  TZmlUnit() : FLock(new TZoLock()), FRegistry(new TFormatRegistry()) {
    static const std::pair<const char*, uint8_t> formats[] = {
        {".zml", 1}, {".ef", 1}, {".fcf", 1}, {".xml", 2}, {".efx", 2}, {".fcx", 2}, {".ini", 3}, {".ppc", 4}};
    for (const auto& [extension, format] : formats) FRegistry->Set(extension, format);
  }
  ~TZmlUnit() {
    delete FRegistry;
    FRegistry = nullptr;
    delete FLock;
    FLock = nullptr;
  }

  // Runs action on the registry under the unit lock; does nothing once the unit is finalised.
  template <typename TAction>
  void WithRegistry(TAction action) {
    if (!FLock) return;
    FLock->Lock();
    try {
      action(*FRegistry);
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
  std::string name = Trim(FileName);
  size_t dot = name.rfind('.');
  size_t separator = name.find_last_of("/\\:");
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return std::string();
  std::string extension = name.substr(dot);
  for (char& c : extension) c = LowerChar(c);
  return extension;
}

}  // namespace

// ---- name rule and values ----

// Every byte counts, a zero byte too: a name cut at its first zero byte could carry a "=" or
// any other byte behind it into the attribute list.
bool IsTagName(const std::string& S) {
  if (S.empty() || !IsNameStart(S[0])) return false;
  return std::all_of(S.begin(), S.end(), [](char c) { return NameChars().test(static_cast<unsigned char>(c)); });
}

void CheckTagName(const std::string& S) {
  if (!IsTagName(S)) throw TZmlException(Format("Invalid tag name (%s)", {S}));
}

std::string UnescapeValue(std::string_view S) {
  std::string r;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size(); ++i) {
    if (S[i] != '\\') {
      r += S[i];
      continue;
    }
    char next = i + 1 < S.size() ? S[i + 1] : '\0';
    if (next != '\\' && next != 'n' && next != 'r') break;
    r += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
    ++i;
  }
  if (!r.empty() && r.back() == ';') r.pop_back();
  return r;
}

// ---- format registry ----

void RegisterFormat(const std::string& FileName, uint8_t Format) {
  std::string extension = LowerExtension(FileName);
  if (extension.empty()) return;
  Unit.WithRegistry([&](TFormatRegistry& registry) { registry.Set(extension, Format); });
}

uint8_t RegisteredFormat(const std::string& FileName) {
  std::string extension = LowerExtension(FileName);
  uint8_t format = 0;
  if (!extension.empty())
    Unit.WithRegistry([&](TFormatRegistry& registry) { format = registry.Get(extension); });
  return format;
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
  for (int32_t previous = 0; !FStopped && ParseLine() && FLevel > 0 && FLevel <= previous + 1;) {
    previous = FLevel;
    FKind = FIsNode ? zkNode : zkAttribute;
    FireToken();
  }
}

void TZmlReader::FireToken() {
  if (!FOnToken) return;
  bool stopNow = FStopped;
  FOnToken(this, stopNow);
  if (stopNow) FStopped = true;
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

// Fills Level, IsNode, name and Value from the next line; false when the line ends the document.
bool TZmlReader::ParseLine() {
  std::string line;
  if (!NextLine(line)) return false;
  size_t column = 1 + LeadingSpaces(line);
  if (column % 2 == 0) return false;
  char first = line[column - 1];
  if (first != '.' && !IsNameStart(first)) return false;
  FLevel = static_cast<int32_t>((column - 1) / 2);
  FIsNode = first != '.';
  if (!FIsNode) ++column;
  return column - 1 < line.size() && ParseItem(std::string_view(line).substr(column - 1), column);
}

// Rest is the line from the name on, which starts in Column: name=value, or a name alone, which
// takes no continuation lines.
bool TZmlReader::ParseItem(std::string_view rest, size_t Column) {
  std::string rawValue;
  FName = SplitAt(rest, "=", rawValue);
  bool hasValue = !FName.empty();
  if (!hasValue) {
    FName = std::string(rest);
    rawValue.clear();
  }
  if (!IsTagName(FName)) return false;
  FValue = UnescapeValue(rawValue);
  std::string piece;
  if (hasValue)
    while (ReadContinuation(Column + FName.size(), piece)) FValue += "\r\n" + piece;
  return true;
}

// A line whose first non-blank byte is "=" in exactly Column continues the value; any other
// line is held back as the next line of the document.
bool TZmlReader::ReadContinuation(size_t Column, std::string& piece) {
  FHasPending = false;
  std::string line;
  if (!NextLine(line)) return false;
  size_t spaces = LeadingSpaces(line);
  if (spaces + 1 == Column && line[spaces] == '=') {
    piece = UnescapeValue(std::string_view(line).substr(spaces + 1));
    return true;
  }
  FPending = std::move(line);
  FHasPending = true;
  return false;
}
