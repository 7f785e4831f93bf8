#include "OvrHtml.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "OvrError.h"
#include "OvrLex.h"
#include "OvrValue.h"
#include "synOvrel.h"

namespace Ovrel {

namespace {

// The lexer's line-state table grows by one entry per line. Where a line ends in the state a
// text starts in, a fresh lexer from line 0 goes on exactly alike, so the table stays small.
constexpr int32_t LinesPerLexer = 1 << 16;

// The lexer reads its keywords from the one list of the library; it becomes the kernel's own
// list once, before the first line is scanned, and is only read after that.
void UseKernelKeywords() {
  static std::once_flag once;
  std::call_once(once, [] { SetKeywordList(KeywordListText()); });
}

const char* Entity(unsigned char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case 0: return "&#0;";
    default: return nullptr;
  }
}

constexpr size_t MaxEntityLength = 6;

// The entity of every byte, with its length; length 0 for a byte that stands as it is.
struct TEntityTable {
  std::array<const char*, 256> Text{};
  std::array<uint8_t, 256> Length{};
  TEntityTable() {
    for (int c = 0; c < 256; ++c) {
      Text[c] = Entity(static_cast<unsigned char>(c));
      Length[c] = static_cast<uint8_t>(Text[c] ? std::strlen(Text[c]) : 0);
    }
  }
};

// The HTML as it grows: room is made before a line is written, without filling it first, so
// that a line costs one check of the capacity.
class THtmlBuffer {
public:
  // A place for at most Count more bytes; Commit tells where the writing ended.
  char* Reserve(size_t Count) {
    if (FCapacity - FSize < Count) Grow(FSize + Count);
    return FData.get() + FSize;
  }
  void Commit(const char* end) { FSize = static_cast<size_t>(end - FData.get()); }
  size_t Size() const { return FSize; }
  std::string Text() const { return std::string(FData.get(), FSize); }

private:
  void Grow(size_t needed) {
    size_t capacity = std::max(needed, FCapacity * 2);
    std::unique_ptr<char[]> data(new char[capacity]);
    if (FSize) std::memcpy(data.get(), FData.get(), FSize);
    FData = std::move(data);
    FCapacity = capacity;
  }

  std::unique_ptr<char[]> FData;
  size_t FSize = 0;
  size_t FCapacity = 0;
};

char* WriteEscaped(char* out, const char* bytes, size_t Count) {
  static const TEntityTable table;
  for (size_t i = 0; i < Count; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    size_t length = table.Length[c];
    if (length == 0) {
      *out++ = static_cast<char>(c);
    } else {
      std::memcpy(out, table.Text[c], length);
      out += length;
    }
  }
  return out;
}

char* WriteText(char* out, std::string_view Text) {
  if (Text.empty()) return out;
  std::memcpy(out, Text.data(), Text.size());
  return out + Text.size();
}

std::string HexColor(TColor color) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (uint8_t part : {RedOf(color), GreenOf(color), BlueOf(color)}) {
    text += digits[part >> 4];
    text += digits[part & 15];
  }
  return text;
}

// The inline style of an attribute; empty when it leaves the editor's own font and colours.
std::string InlineStyle(const TSynHighlighterAttributes& attribute) {
  std::vector<std::string> parts;
  if (attribute.Foreground() != clNone) parts.push_back("color:" + HexColor(attribute.Foreground()));
  if (attribute.Background() != clNone) parts.push_back("background-color:" + HexColor(attribute.Background()));
  if (attribute.Style().Contains(fsBold)) parts.push_back("font-weight:bold");
  if (attribute.Style().Contains(fsItalic)) parts.push_back("font-style:italic");
  if (attribute.Style().Contains(fsUnderline)) parts.push_back("text-decoration:underline");
  if (attribute.Style().Contains(fsStrikeOut)) parts.push_back("text-decoration:line-through");
  std::string style;
  for (const std::string& part : parts) style += (style.empty() ? "" : ";") + part;
  return style;
}

class THtmlWriter {
public:
  // Expected: what the HTML will probably need, so that the buffer seldom has to move.
  THtmlWriter(bool pageMode, size_t expected) : FPageMode(pageMode) {
    FOut.Reserve(expected);
    NewLexer();
  }

  // One line without its line end, then the line end as it stands.
  void WriteLine(std::string_view Line, std::string_view lineEnd);
  size_t Size() const { return FOut.Size(); }
  std::string Text() const { return FOut.Text(); }

private:
  struct TStyle {
    const TSynHighlighterAttributes* Attribute;
    std::string Open;  // empty: the token stands bare
  };

  void NewLexer();
  const TStyle& StyleOf(const TSynHighlighterAttributes* attribute);

  static constexpr std::string_view Close = "</span>";

  bool FPageMode;
  THtmlBuffer FOut;
  std::unique_ptr<TSynOvrel> FLexer;
  std::vector<TStyle> FStyles;  // the last one stands for an attribute not registered
  size_t FLongestOpen = 0;
  const TStyle* FLast = nullptr;
  std::vector<TSynToken> FTokens;
  std::string FLine;  // the current line with the zero byte the lexer needs behind it
  int32_t FLineNumber = 0;
};

void THtmlWriter::NewLexer() {
  FLexer = std::make_unique<TSynOvrel>(nullptr);
  FLexer->SetIsOvp(FPageMode);
  FLineNumber = 0;
  FStyles.clear();
  for (int i = 0; i < FLexer->AttrCount(); ++i) {
    const TSynHighlighterAttributes* attribute = FLexer->Attribute(i);
    std::string style = InlineStyle(*attribute);
    FStyles.push_back(TStyle{attribute, style.empty() ? std::string() : "<span style=\"" + style + "\">"});
    FLongestOpen = std::max(FLongestOpen, FStyles.back().Open.size());
  }
  FStyles.push_back(TStyle{nullptr, std::string()});
  FLast = &FStyles.back();
}

// Tokens of one kind tend to follow each other's kind closely; the last answer is tried first.
const THtmlWriter::TStyle& THtmlWriter::StyleOf(const TSynHighlighterAttributes* attribute) {
  if (FLast->Attribute == attribute) return *FLast;
  for (const TStyle& style : FStyles)
    if (style.Attribute == attribute) return *(FLast = &style);
  return FStyles.back();
}

void THtmlWriter::WriteLine(std::string_view Line, std::string_view lineEnd) {
  FLine.assign(Line);
  FTokens.clear();
  FLexer->ScanLine(FLine.c_str(), static_cast<int32_t>(FLine.size()), FLineNumber, FTokens);
  char* out = FOut.Reserve(FLine.size() * MaxEntityLength + FTokens.size() * (FLongestOpen + Close.size()) + lineEnd.size());
  const char* line = FLine.data();
  size_t done = 0;
  for (const TSynToken& token : FTokens) {
    const TStyle& style = StyleOf(token.Attribute);
    if (!style.Open.empty()) out = WriteText(out, style.Open);
    out = WriteEscaped(out, line + token.Start, static_cast<size_t>(token.Length));
    if (!style.Open.empty()) out = WriteText(out, Close);
    done = static_cast<size_t>(token.Start + token.Length);
  }
  out = WriteEscaped(out, line + done, FLine.size() - done);
  FOut.Commit(WriteText(out, lineEnd));
  TRangeState start = FPageMode ? rsPageText : rsScript;
  if (++FLineNumber >= LinesPerLexer && FLexer->CurrentRange() == start) NewLexer();
}

// The offset of the first CR or LF from Pos on, or the text's size. NextLf keeps where the next
// LF stands (npos before the first search), so that a text whose lines end in CR alone is not
// searched to its end once per line.
size_t LineEnd(std::string_view Text, size_t Pos, size_t& nextLf) {
  const char* data = Text.data();
  size_t size = Text.size();
  if (Pos >= size) return size;
  if (nextLf == std::string_view::npos || nextLf < Pos) {
    const void* lf = std::memchr(data + Pos, '\n', size - Pos);
    nextLf = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
  }
  size_t end = nextLf;
  if (const void* cr = std::memchr(data + Pos, '\r', end - Pos)) end = static_cast<size_t>(static_cast<const char*>(cr) - data);
  return end;
}

}  // namespace

std::string ScriptToHtml(std::string_view Text, bool pageMode) {
  UseKernelKeywords();
  THtmlWriter writer(pageMode, Text.size() * 4 + 256);
  size_t nextLf = std::string_view::npos;
  for (size_t pos = 0;;) {
    size_t end = LineEnd(Text, pos, nextLf);
    size_t breakLength = end == Text.size() ? 0 : Text.substr(end, 2) == "\r\n" ? 2 : 1;
    writer.WriteLine(Text.substr(pos, end - pos), Text.substr(end, breakLength));
    if (writer.Size() > MaxStringLength) throw EOvrError(ecMemory, "scriptToHTML(): the HTML would be longer than 1 GiB");
    if (end == Text.size()) return writer.Text();
    pos = end + breakLength;
  }
}

}  // namespace Ovrel
