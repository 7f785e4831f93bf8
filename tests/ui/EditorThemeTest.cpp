// The editor's colours on a dark desktop: every colour of the highlighter stays readable.

#include <gtest/gtest.h>

#include <QColor>

#include "EditorTheme.h"

namespace {

TEST(EditorTheme, HighlighterColoursAreLightenedUntilReadableOnTheDarkBackground) {
  const TEditorTheme Dark = DarkTheme();
  // The highlighter's designed colours (comment, string and character, number, page text) and
  // a few a user might choose.
  const TColor Rows[] = {RgbColor(128, 128, 0), RgbColor(0, 0, 128),   RgbColor(255, 128, 64), RgbColor(128, 128, 128),
                         RgbColor(0, 0, 0),     RgbColor(255, 0, 0),   RgbColor(0, 128, 0),    RgbColor(255, 255, 255)};
  for (TColor Color : Rows) {
    SCOPED_TRACE(testing::Message() << std::hex << Color);
    TColor Shown = ReadableOn(Color, Dark.Background);
    EXPECT_GE(ContrastRatio(Shown, Dark.Background), MinContrast);
    // Colours that read well already stay; others keep their hue.
    if (ContrastRatio(Color, Dark.Background) >= MinContrast) {
      EXPECT_EQ(Shown, Color);
    } else if (QColor(RedOf(Color), GreenOf(Color), BlueOf(Color)).hslHue() >= 0) {
      EXPECT_NEAR(QColor(RedOf(Shown), GreenOf(Shown), BlueOf(Shown)).hslHue(),
                  QColor(RedOf(Color), GreenOf(Color), BlueOf(Color)).hslHue(), 8);
    }
  }
  EXPECT_EQ(ReadableOn(clNone, Dark.Background), clNone);
  EXPECT_GE(ContrastRatio(Dark.Text, Dark.Background), 7.0);
  EXPECT_NEAR(ContrastRatio(RgbColor(0, 0, 0), RgbColor(255, 255, 255)), 21.0, 0.01);
  EXPECT_FALSE(LightTheme().Dark);
  EXPECT_EQ(LightTheme().Gutter, RgbColor(239, 239, 239));
}

}  // namespace
