#include "OvrHtml.h"

#include <array>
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

const char* Entity(unsigned char C) {
  switch (C) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case 0: return "&#0;";
    default: return nullptr;
  }
}

struct TEntityTable {
  std::array<const char*, 256> Of{};
  TEntityTable() {
    for (int c = 0; c < 256; ++c) Of[c] = Entity(static_cast<unsigned char>(c));
  }
};

void AppendEscaped(std::string& Out, const char* Bytes, size_t Count) {
  static const TEntityTable table;
  size_t run = 0;
  for (size_t i = 0; i < Count; ++i) {
    const char* entity = table.Of[static_cast<unsigned char>(Bytes[i])];
    if (!entity) continue;
    Out.append(Bytes + run, i - run);
    Out += entity;
    run = i + 1;
  }
  Out.append(Bytes + run, Count - run);
}

std::string HexColor(TColor Color) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text = "#";
  for (uint8_t part : {RedOf(Color), GreenOf(Color), BlueOf(Color)}) {
    text += digits[part >> 4];
    text += digits[part & 15];
  }
  return text;
}

// The inline style of an attribute; empty when it leaves the editor's own font and colours.
std::string StyleOf(const TSynHighlighterAttributes& Attribute) {
  std::vector<std::string> parts;
  if (Attribute.Foreground() != clNone) parts.push_back("color:" + HexColor(Attribute.Foreground()));
  if (Attribute.Background() != clNone) parts.push_back("background-color:" + HexColor(Attribute.Background()));
  if (Attribute.Style().Contains(fsBold)) parts.push_back("font-weight:bold");
  if (Attribute.Style().Contains(fsItalic)) parts.push_back("font-style:italic");
  if (Attribute.Style().Contains(fsUnderline)) parts.push_back("text-decoration:underline");
  if (Attribute.Style().Contains(fsStrikeOut)) parts.push_back("text-decoration:line-through");
  std::string style;
  for (const std::string& part : parts) style += (style.empty() ? "" : ";") + part;
  return style;
}

class THtmlWriter {
public:
  THtmlWriter(bool PageMode, std::string& Out) : FPageMode(PageMode), FOut(Out) { NewLexer(); }

  void WriteLine(std::string_view Line);

private:
  void NewLexer();
  const std::string* OpenTag(const TSynHighlighterAttributes* Attribute) const;

  struct TStyle {
    const TSynHighlighterAttributes* Attribute;
    std::string Open;  // empty: the token stands bare
  };

  bool FPageMode;
  std::string& FOut;
  std::unique_ptr<TSynOvrel> FLexer;
  std::vector<TStyle> FStyles;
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
    std::string style = StyleOf(*attribute);
    FStyles.push_back(TStyle{attribute, style.empty() ? std::string() : "<span style=\"" + style + "\">"});
  }
}

const std::string* THtmlWriter::OpenTag(const TSynHighlighterAttributes* Attribute) const {
  for (const TStyle& style : FStyles)
    if (style.Attribute == Attribute) return style.Open.empty() ? nullptr : &style.Open;
  return nullptr;
}

void THtmlWriter::WriteLine(std::string_view Line) {
  FLine.assign(Line);
  FTokens.clear();
  FLexer->ScanLine(FLine.c_str(), static_cast<int32_t>(FLine.size()), FLineNumber, FTokens);
  size_t done = 0;
  for (const TSynToken& token : FTokens) {
    const std::string* open = OpenTag(token.Attribute);
    if (open) FOut += *open;
    AppendEscaped(FOut, FLine.data() + token.Start, static_cast<size_t>(token.Length));
    if (open) FOut += "</span>";
    done = static_cast<size_t>(token.Start + token.Length);
  }
  AppendEscaped(FOut, FLine.data() + done, FLine.size() - done);
  TRangeState start = FPageMode ? rsPageText : rsScript;
  if (++FLineNumber >= LinesPerLexer && FLexer->CurrentRange() == start) NewLexer();
}

}  // namespace

std::string ScriptToHtml(std::string_view Text, bool PageMode) {
  UseKernelKeywords();
  std::string out;
  out.reserve(Text.size() + Text.size() / 2);
  THtmlWriter writer(PageMode, out);
  for (size_t pos = 0;;) {
    size_t end = pos;
    while (end < Text.size() && Text[end] != '\r' && Text[end] != '\n') ++end;
    writer.WriteLine(Text.substr(pos, end - pos));
    if (out.size() > MaxStringLength) throw EOvrError(ecMemory, "scriptToHTML(): the HTML would be longer than 1 GiB");
    if (end == Text.size()) break;
    size_t breakLength = Text.substr(end, 2) == "\r\n" ? 2 : 1;
    out.append(Text.substr(end, breakLength));
    pos = end + breakLength;
  }
  return out;
}

}  // namespace Ovrel
