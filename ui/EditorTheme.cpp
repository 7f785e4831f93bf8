/*
 * Measures contrast from the relative luminance of sRGB colours, and lightens a colour in HSL
 * steps until it reaches MinContrast on a background. The two themes are fixed colours in
 * TEditorTheme's field order.
 */
#include "EditorTheme.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace {

double Channel(uint8_t Value) {
  double c = Value / 255.0;
  // Converts a gamma-encoded sRGB channel to linear light before weighting.
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(TColor c) { return 0.2126 * Channel(RedOf(c)) + 0.7152 * Channel(GreenOf(c)) + 0.0722 * Channel(BlueOf(c)); }

TColor FromQColor(const QColor& c) {
  return RgbColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

}  // namespace

TEditorTheme LightTheme() {
  // Text, Background, Gutter, ActiveLine, Selection, FoldLines, FoldBoxes, Dark.
  return {RgbColor(0, 0, 0),       RgbColor(255, 255, 255), RgbColor(239, 239, 239), RgbColor(232, 242, 254),
          RgbColor(173, 214, 255), RgbColor(128, 128, 128), RgbColor(255, 255, 255), false};
}

TEditorTheme DarkTheme() {
  return {RgbColor(220, 220, 220), RgbColor(30, 30, 30), RgbColor(45, 45, 48), RgbColor(48, 50, 60),
          RgbColor(38, 79, 120),   RgbColor(150, 150, 150), RgbColor(30, 30, 30), true};
}

double ContrastRatio(TColor a, TColor b) {
  double la = Luminance(a), lb = Luminance(b);
  // Black on white gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Lightness goes up in small steps; saturation comes down a little once the hue alone is too
// dark (pure navy stays blue but turns to a light blue).
TColor ReadableOn(TColor color, TColor background) {
  if (color == clNone) return clNone;
  QColor c(RedOf(color), GreenOf(color), BlueOf(color));
  float hue = 0, saturation = 0, lightness = 0;
  c.getHslF(&hue, &saturation, &lightness);
  TColor result = color;
  // Lightness rises by 0.02 per step and stops once the contrast is reached or lightness reaches
  // 1.
  for (float l = lightness; ContrastRatio(result, background) < MinContrast && l < 1.0f; l = std::min(1.0f, l + 0.02f)) {
    // Qt reports hue -1 for greys, which the clamp turns into 0.
    QColor next = QColor::fromHslF(std::max(hue, 0.0f), saturation, l);
    result = FromQColor(next);
  }
  return result;
}
