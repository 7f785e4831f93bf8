// The editor's colours on a dark desktop: every colour of the highlighter stays readable.

#include <gtest/gtest.h>

#include <QColor>

#include "EditorTheme.h"

namespace {

TEST(EditorTheme, HighlighterColoursAreLightenedUntilReadableOnTheDarkBackground) {
  const TEditorTheme dark = DarkTheme();
  // The highlighter's designed colours (comment, string and character, number, page text) and
  // a few a user might choose.
  const TColor rows[] = {RgbColor(128, 128, 0), RgbColor(0, 0, 128),   RgbColor(255, 128, 64), RgbColor(128, 128, 128),
                         RgbColor(0, 0, 0),     RgbColor(255, 0, 0),   RgbColor(0, 128, 0),    RgbColor(255, 255, 255)};
  for (TColor color : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << color);
    TColor shown = ReadableOn(color, dark.Background);
    EXPECT_GE(ContrastRatio(shown, dark.Background), MinContrast);
    // Colours that read well already stay; others keep their hue.
    if (ContrastRatio(color, dark.Background) >= MinContrast) {
      EXPECT_EQ(shown, color);
    } else if (QColor(RedOf(color), GreenOf(color), BlueOf(color)).hslHue() >= 0) {
      EXPECT_NEAR(QColor(RedOf(shown), GreenOf(shown), BlueOf(shown)).hslHue(),
                  QColor(RedOf(color), GreenOf(color), BlueOf(color)).hslHue(), 8);
    }
  }
  EXPECT_EQ(ReadableOn(clNone, dark.Background), clNone);
  EXPECT_GE(ContrastRatio(dark.Text, dark.Background), 7.0);
  EXPECT_NEAR(ContrastRatio(RgbColor(0, 0, 0), RgbColor(255, 255, 255)), 21.0, 0.01);
  EXPECT_FALSE(LightTheme().Dark);
  EXPECT_EQ(LightTheme().Gutter, RgbColor(239, 239, 239));
}

}  // namespace
