// The highlighter component and its base: attributes, properties, and the change notification
// that reaches attached editors.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SynEditHighlighter.h"
#include "SysUtils.h"
#include "synOvrel.h"

namespace {

// The filter a new highlighter reports; FilterNeedsStoring is compared against this exact text, so
// even a one-letter case change counts as a change.
const char* const OvrelFilter = "Ovrel (*.ov,*.ovp)|*.ov;*.ovp";

TEST(SynOvrel, AttributesInRegistrationOrder) {
  struct TAttributeCase {
    const char* Name;
    TColor Foreground;
    TFontStyles Style;
    TTokenKind Kind;
  };
  // Rows are listed in the order Attribute(0) to Attribute(8) must return them. Background is
  // clNone for every row, so it is checked once outside the table.
  const TAttributeCase cases[] = {
      {"Comment", RgbColor(128, 128, 0), {}, tkComment},
      {"Identifier", clNone, {}, tkIdentifier},
      {"Reserved Word", clNone, {fsBold}, tkKey},
      {"Space", clNone, {}, tkSpace},
      {"String", RgbColor(0, 0, 128), {}, tkString},
      {"Number", RgbColor(255, 128, 64), {}, tkNumber},
      {"Character", RgbColor(0, 0, 128), {}, tkChar},
      {"Unknown Word", clNone, {}, tkUnknown},
      {"Text", RgbColor(128, 128, 128), {}, tkText},
  };
  TSynOvrel highlighter(nullptr);
  ASSERT_EQ(highlighter.AttrCount(), 9);
  for (int i = 0; i < 9; ++i) {
    const TAttributeCase& row = cases[i];
    SCOPED_TRACE(row.Name);
    // Each attribute must be reachable both by index and by its Name, and both ways must give the
    // same pointer.
    TSynHighlighterAttributes* attribute = highlighter.Attribute(i);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute->Name(), row.Name);
    EXPECT_EQ(attribute->Foreground(), row.Foreground);
    EXPECT_EQ(attribute->Background(), clNone);
    EXPECT_TRUE(attribute->Style() == row.Style);
    EXPECT_EQ(highlighter.AttributeByName(row.Name), attribute);
    // Right after creation no attribute reports a foreground or style that needs storing, whatever
    // its default values are.
    EXPECT_FALSE(attribute->ForegroundNeedsStoring());
    EXPECT_FALSE(attribute->StyleNeedsStoring());
  }
  // Indexes past either end answer nullptr instead of failing.
  EXPECT_EQ(highlighter.Attribute(9), nullptr);
  EXPECT_EQ(highlighter.Attribute(-1), nullptr);
}

TEST(SynOvrel, PublishedAttributesAndTokenAttribute) {
  TSynOvrel highlighter(nullptr);
  const struct {
    TSynHighlighterAttributes* Published;
    const char* Name;
    const char* Line;  // whose first token has that attribute
  } cases[] = {
      {highlighter.CommentAttri(), "Comment", "# c"},
      {highlighter.IdentifierAttri(), "Identifier", "x"},
      {highlighter.KeyAttri(), "Reserved Word", "int"},
      {highlighter.SpaceAttri(), "Space", " "},
      {highlighter.StringAttri(), "String", "\""},
      {highlighter.CharAttri(), "Character", "'c'"},
      {highlighter.NumberAttri(), "Number", "1"},
      {highlighter.UnknownAttri(), "Unknown Word", ";"},
      {highlighter.TextAttri(), "Text", "%>"},
  };
  EXPECT_EQ(highlighter.AttributeByName("Text"), highlighter.TextAttri());
  // In server-page mode "%>" is read as page text, which the last row needs; in plain mode it
  // would be two unknown tokens.
  highlighter.SetIsOvp(true);
  highlighter.StartLine("<%", 0);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    ASSERT_NE(row.Published, nullptr);
    EXPECT_EQ(row.Published->Name(), row.Name);
    highlighter.StartLine(row.Line, 1);
    EXPECT_EQ(highlighter.TokenAttribute(), row.Published);
  }
  // An empty line is at its end at once, and no token then carries an attribute.
  highlighter.StartLine("", 1);
  EXPECT_TRUE(highlighter.AtLineEnd());
  EXPECT_EQ(highlighter.TokenAttribute(), nullptr);
}

TEST(SynOvrel, DefaultAttributeByRole) {
  TSynOvrel highlighter(nullptr);
  const struct {
    int32_t Role;
    TSynHighlighterAttributes* Expected;
  } cases[] = {
      {SYN_ATTR_COMMENT, highlighter.CommentAttri()},
      {SYN_ATTR_IDENTIFIER, highlighter.IdentifierAttri()},
      {SYN_ATTR_KEYWORD, highlighter.KeyAttri()},
      {SYN_ATTR_STRING, highlighter.StringAttri()},
      {SYN_ATTR_WHITESPACE, highlighter.SpaceAttri()},
      {SYN_ATTR_SYMBOL, nullptr},
      {6, nullptr},
      {-1, nullptr},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Role);
    EXPECT_EQ(highlighter.DefaultAttribute(row.Role), row.Expected);
  }
}

TEST(SynOvrel, PropertiesAfterCreation) {
  TSynOvrel highlighter(nullptr);
  TSynCustomHighlighter& base = highlighter;
  EXPECT_FALSE(highlighter.IsOvp());
  EXPECT_TRUE(highlighter.IgnoreTagCase());
  EXPECT_TRUE(base.Enabled());
  EXPECT_EQ(highlighter.CurrentRange(), rsScript);
  EXPECT_EQ(TSynOvrel::LanguageTitle(), "Ovrel Script");
  EXPECT_EQ(base.SampleSource(), "");
  // The setter leaves the sample text empty: the next check expects no change.
  base.SetSampleSource("x");
  EXPECT_EQ(base.SampleSource(), "");
  EXPECT_FALSE(base.UseUserSettings(0));
  // The inherited keyword test knows no keywords, even those the lexer shows as keywords.
  highlighter.StartLine("int", 0);
  EXPECT_EQ(highlighter.CurrentTokenKind(), tkKey);
  EXPECT_FALSE(base.IsKeyword("int"));
}

TEST(SynOvrel, FilterNeedsStoringOnlyWhenChanged) {
  TSynOvrel highlighter(nullptr);
  TSynCustomHighlighter& base = highlighter;
  EXPECT_EQ(base.DefaultFilter(), OvrelFilter);
  EXPECT_FALSE(base.FilterNeedsStoring());
  // Only the case of the last letter differs, and that already makes the filter need storing.
  base.SetDefaultFilter("Ovrel (*.ov,*.ovp)|*.ov;*.ovP");
  EXPECT_TRUE(base.FilterNeedsStoring());
  // An empty filter also differs from the default. Setting the default text back makes storing
  // unnecessary again.
  base.SetDefaultFilter("");
  EXPECT_TRUE(base.FilterNeedsStoring());
  base.SetDefaultFilter(OvrelFilter);
  EXPECT_FALSE(base.FilterNeedsStoring());
}

TEST(SynOvrel, WordCharsAreWordBytes) {
  TSynOvrel highlighter(nullptr);
  TSynIdentChars chars = highlighter.WordChars();
  std::string members;
  // Collecting the members in byte order turns any extra or missing byte into a readable
  // difference in the failure message.
  for (int b = 0; b < 256; ++b)
    if (chars.test(static_cast<size_t>(b))) members += static_cast<char>(b);
  EXPECT_EQ(members, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
}

// An editor as the adapter over the editor control would be: it counts what it is told and
// may detach itself while being told.
class TRecordingEditor : public TSynHighlighterClient {
public:
  void HighlighterChanged(TSynCustomHighlighter* Sender) override {
    ++Changes;
    // Detaching from inside the notification makes the highlighter lose an editor from its list
    // while it is still notifying its editors.
    if (DetachWhenTold) Sender->DetachEditor(this);
  }
  void HighlighterDestroying(TSynCustomHighlighter*) override { ++Destroyings; }
  int Changes = 0;
  int Destroyings = 0;
  bool DetachWhenTold = false;
};

TEST(SynOvrel, AttributeChangeReachesEveryAttachedEditor) {
  TSynOvrel highlighter(nullptr);
  TRecordingEditor first, second;
  highlighter.AttachEditor(&first);
  // Attaching the same editor twice still gives it one notification per change, as the counts of 1
  // show.
  highlighter.AttachEditor(&first);
  highlighter.AttachEditor(&second);

  highlighter.KeyAttri()->SetForeground(RgbColor(255, 0, 0));
  EXPECT_EQ(first.Changes, 1);
  EXPECT_EQ(second.Changes, 1);
  EXPECT_TRUE(highlighter.KeyAttri()->ForegroundNeedsStoring());

  // Each of these writes sets a value the highlighter already holds: red was just set, bold is the
  // default, clNone is the default background, and enabled is true. So no editor is told.
  highlighter.KeyAttri()->SetForeground(RgbColor(255, 0, 0));
  highlighter.KeyAttri()->SetStyle({fsBold});
  highlighter.CommentAttri()->SetBackground(clNone);
  highlighter.SetEnabled(true);
  EXPECT_EQ(first.Changes, 1);

  // Two real changes, a new style on Text and disabling, raise the count from 1 to 3.
  highlighter.AttributeByName("Text")->SetStyle({fsItalic, fsUnderline});
  highlighter.SetEnabled(false);
  EXPECT_EQ(first.Changes, 3);
  EXPECT_FALSE(highlighter.Enabled());

  highlighter.DetachEditor(&second);
  // A detached editor keeps its old count of 3 while the attached one moves on to 4.
  highlighter.StringAttri()->SetBackground(RgbColor(1, 2, 3));
  EXPECT_EQ(first.Changes, 4);
  EXPECT_EQ(second.Changes, 3);
}

TEST(SynOvrel, AttributePropertyWriteCopiesValues) {
  TSynOvrel highlighter(nullptr);
  TRecordingEditor editor;
  highlighter.AttachEditor(&editor);
  TSynHighlighterAttributes* own = highlighter.NumberAttri();

  // This holds Number's default foreground and default background and style. Only the name
  // differs, and a write that changes no value tells no editor.
  TSynHighlighterAttributes same("Other");
  same.SetForeground(RgbColor(255, 128, 64));
  highlighter.SetNumberAttri(same);
  EXPECT_EQ(editor.Changes, 0);

  TSynHighlighterAttributes other("Other");
  other.SetForeground(RgbColor(1, 1, 1));
  other.SetBackground(RgbColor(2, 2, 2));
  other.SetStyle({fsStrikeOut});
  highlighter.SetNumberAttri(other);
  EXPECT_EQ(editor.Changes, 1);
  // The write copies values into the highlighter's own attribute: the pointer and the name
  // "Number" stay, and the colours and style come from the argument.
  EXPECT_EQ(highlighter.NumberAttri(), own);
  EXPECT_EQ(own->Name(), "Number");
  EXPECT_EQ(own->Background(), RgbColor(2, 2, 2));
  EXPECT_TRUE(own->Style() == TFontStyles({fsStrikeOut}));
}

TEST(SynOvrel, EditorsAreToldOfDestruction) {
  TRecordingEditor leaving, staying;
  leaving.DetachWhenTold = true;
  {
    TComponent owner(nullptr);
    // The highlighter is never deleted here. Leaving the owner's scope is what the test expects to
    // destroy it and to tell the editors still attached.
    auto* highlighter = new TSynOvrel(&owner);
    highlighter->AttachEditor(&leaving);
    highlighter->AttachEditor(&staying);
    // Clearing the default bold is a change. Leaving detaches itself while it is told, so the
    // second change reaches only staying.
    highlighter->KeyAttri()->SetStyle({});
    EXPECT_EQ(leaving.Changes, 1);
    highlighter->KeyAttri()->SetStyle({fsBold});
    EXPECT_EQ(leaving.Changes, 1);
    EXPECT_EQ(staying.Changes, 2);
  }
  // Leaving, once detached, is not told of the destruction.
  EXPECT_EQ(leaving.Destroyings, 0);
  EXPECT_EQ(staying.Destroyings, 1);
}

// A highlighter of the base alone, to reach its registration.
class TBareHighlighter : public TSynCustomHighlighter {
public:
  // These overrides give empty answers, so only the base class's own behaviour is tested.
  TBareHighlighter() : TSynCustomHighlighter(nullptr) {}
  void Register(const char* Name) { AddAttribute(std::make_unique<TSynHighlighterAttributes>(Name)); }
  TSynHighlighterAttributes* DefaultAttribute(int32_t) const override { return nullptr; }
  void StartLine(const char*, int32_t, int32_t) override {}
  void NextToken() override {}
  bool AtLineEnd() const override { return true; }
  int32_t TokenStart() const override { return 0; }
  int32_t TokenLength() const override { return 0; }
  std::string TokenText() const override { return {}; }
  TSynHighlighterAttributes* TokenAttribute() const override { return nullptr; }
  int32_t CurrentTokenKind() const override { return 0; }
};

TEST(SynCustomHighlighter, AttributeNamesAreUnique) {
  TBareHighlighter highlighter;
  highlighter.Register("Comment");
  try {
    // A second attribute with an existing name throws EListError. The count of 1 afterwards shows
    // that the rejected attribute was not added.
    highlighter.Register("Comment");
    FAIL() << "no exception";
  } catch (const EListError& e) {
    EXPECT_EQ(e.Message(), "Duplicate highlighter attribute name: Comment");
  }
  EXPECT_EQ(highlighter.AttrCount(), 1);
  // With no filter set, the empty default still reports that it needs storing, and the range
  // starts at 0.
  EXPECT_EQ(highlighter.DefaultFilter(), "");
  EXPECT_TRUE(highlighter.FilterNeedsStoring());
  EXPECT_EQ(highlighter.CurrentRange(), 0);
}

}  // namespace
