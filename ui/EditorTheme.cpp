#include "EditorTheme.h"

#include <QColor>
#include <algorithm>
#include <cmath>

namespace {

double Channel(uint8_t Value) {
  double C = Value / 255.0;
  return C <= 0.03928 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}

double Luminance(TColor C) { return 0.2126 * Channel(RedOf(C)) + 0.7152 * Channel(GreenOf(C)) + 0.0722 * Channel(BlueOf(C)); }

TColor FromQColor(const QColor& C) {
  return RgbColor(static_cast<uint8_t>(C.red()), static_cast<uint8_t>(C.green()), static_cast<uint8_t>(C.blue()));
}

}  // namespace

TEditorTheme LightTheme() {
  return {RgbColor(0, 0, 0),       RgbColor(255, 255, 255), RgbColor(239, 239, 239), RgbColor(232, 242, 254),
          RgbColor(173, 214, 255), RgbColor(128, 128, 128), RgbColor(255, 255, 255), false};
}

TEditorTheme DarkTheme() {
  return {RgbColor(220, 220, 220), RgbColor(30, 30, 30), RgbColor(45, 45, 48), RgbColor(48, 50, 60),
          RgbColor(38, 79, 120),   RgbColor(150, 150, 150), RgbColor(30, 30, 30), true};
}

double ContrastRatio(TColor A, TColor B) {
  double La = Luminance(A), Lb = Luminance(B);
  return (std::max(La, Lb) + 0.05) / (std::min(La, Lb) + 0.05);
}

// Lightness goes up in small steps; saturation comes down a little once the hue alone is too
// dark (pure navy stays blue but turns to a light blue).
TColor ReadableOn(TColor Color, TColor Background) {
  if (Color == clNone) return clNone;
  QColor C(RedOf(Color), GreenOf(Color), BlueOf(Color));
  float Hue = 0, Saturation = 0, Lightness = 0;
  C.getHslF(&Hue, &Saturation, &Lightness);
  TColor Result = Color;
  for (float L = Lightness; ContrastRatio(Result, Background) < MinContrast && L < 1.0f; L = std::min(1.0f, L + 0.02f)) {
    QColor Next = QColor::fromHslF(std::max(Hue, 0.0f), Saturation, L);
    Result = FromQColor(Next);
  }
  return Result;
}
