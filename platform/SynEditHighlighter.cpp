/*
 * Keeps highlighter attributes and their change events, and relays changes to the editors attached
 * to a highlighter. Setters and Assign raise an attribute's event only when a value really
 * differs. A descendant registers its attributes with AddAttribute and then calls
 * SetAttributesOnChange, which routes every change to DefHighlightChange and records the current
 * values as defaults. The highlighter's destructor tells each editor still attached that it is
 * going away.
 */
#include "SynEditHighlighter.h"

#include <algorithm>

#include "SysUtils.h"

void TSynHighlighterAttributes::SetForeground(TColor Value) {
  if (FForeground == Value) return;
  FForeground = Value;
  Changed();
}

void TSynHighlighterAttributes::SetBackground(TColor Value) {
  if (FBackground == Value) return;
  FBackground = Value;
  Changed();
}

void TSynHighlighterAttributes::SetStyle(TFontStyles Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Changed();
}

// All three values are compared first, so a no-op Assign raises no event, and a real change raises
// one event rather than three.
void TSynHighlighterAttributes::Assign(const TSynHighlighterAttributes& Source) {
  if (FForeground == Source.FForeground && FBackground == Source.FBackground &&
      FStyle == Source.FStyle)
    return;
  FForeground = Source.FForeground;
  FBackground = Source.FBackground;
  FStyle = Source.FStyle;
  Changed();
}

// Recording defaults raises no change event.
void TSynHighlighterAttributes::SaveDefaultValues() {
  FDefaultForeground = FForeground;
  FDefaultBackground = FBackground;
  FDefaultStyle = FStyle;
}

void TSynHighlighterAttributes::Changed() {
  if (FOnChange) FOnChange(this);
}

TSynCustomHighlighter::~TSynCustomHighlighter() {
  // A copy: an editor may detach itself while it is told.
  std::vector<TSynHighlighterClient*> editors = FEditors;
  // The list is emptied before the editors are told, so an editor that calls DetachEditor from
  // HighlighterDestroying finds nothing to remove.
  FEditors.clear();
  for (TSynHighlighterClient* editor : editors) editor->HighlighterDestroying(this);
}

TSynHighlighterAttributes* TSynCustomHighlighter::Attribute(int Index) const {
  // Any index outside 0 to AttrCount() - 1 gives null rather than failing.
  if (Index < 0 || Index >= AttrCount()) return nullptr;
  return FAttributes[static_cast<size_t>(Index)].get();
}

// A linear search; AddAttribute keeps names unique, so the first match is the only one.
TSynHighlighterAttributes* TSynCustomHighlighter::AttributeByName(std::string_view Name) const {
  for (const auto& attribute : FAttributes)
    if (attribute->Name() == Name) return attribute.get();
  return nullptr;
}

// Only ASCII letters, digits and underscore count; every byte from 0x80 up is left out.
TSynIdentChars TSynCustomHighlighter::WordChars() const {
  TSynIdentChars chars;
  for (int c = '0'; c <= '9'; ++c) chars.set(static_cast<size_t>(c));
  for (int c = 'A'; c <= 'Z'; ++c) chars.set(static_cast<size_t>(c));
  for (int c = 'a'; c <= 'z'; ++c) chars.set(static_cast<size_t>(c));
  chars.set('_');
  return chars;
}

void TSynCustomHighlighter::ScanLine(const char* Line, int32_t length, int32_t lineNumber,
                                     std::vector<TSynToken>& tokens) {
  // A token per byte at most, and the line end: a highlighter that never ends a line stops here.
  int32_t count = 0;
  // At most length + 1 tokens are taken, so a line of 3 bytes yields at most 4 tokens, and an
  // empty line yields at most one.
  for (StartLine(Line, length, lineNumber); !AtLineEnd() && count <= length; NextToken(), ++count)
    tokens.push_back({TokenStart(), TokenLength(), TokenAttribute()});
}

void TSynCustomHighlighter::SetEnabled(bool Value) {
  if (FEnabled == Value) return;
  FEnabled = Value;
  DefHighlightChange();
}

void TSynCustomHighlighter::AttachEditor(TSynHighlighterClient* editor) {
  // A null editor is ignored, and an editor already in the list is not added again.
  if (editor == nullptr) return;
  if (std::find(FEditors.begin(), FEditors.end(), editor) == FEditors.end())
    FEditors.push_back(editor);
}

void TSynCustomHighlighter::DetachEditor(TSynHighlighterClient* editor) {
  // Removes every occurrence; an editor that is not attached is a no-op.
  std::erase(FEditors, editor);
}

void TSynCustomHighlighter::AddAttribute(std::unique_ptr<TSynHighlighterAttributes> attribute) {
  // When this throws, the attribute is destroyed along with the parameter that owns it.
  if (AttributeByName(attribute->Name()) != nullptr)
    throw EListError(Format("Duplicate highlighter attribute name: %s", {attribute->Name()}));
  FAttributes.push_back(std::move(attribute));
}

void TSynCustomHighlighter::SetAttributesOnChange() {
  for (const auto& attribute : FAttributes) {
    // Calling this again replaces each handler. The lambda refers to this highlighter, which owns
    // the attributes and so outlives them.
    attribute->SetOnChange([this](TSynHighlighterAttributes*) { DefHighlightChange(); });
    attribute->SaveDefaultValues();
  }
}

void TSynCustomHighlighter::DefHighlightChange() {
  // Walks a copy, since a told editor may detach itself or another editor; one that has left
  // the list meanwhile is not told.
  std::vector<TSynHighlighterClient*> editors = FEditors;
  for (TSynHighlighterClient* editor : editors)
    if (std::find(FEditors.begin(), FEditors.end(), editor) != FEditors.end())
      editor->HighlighterChanged(this);
}
