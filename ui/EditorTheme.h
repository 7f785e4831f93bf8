#pragma once
// The editor's colours on a light or a dark desktop. The light theme is the designed one (black
// on white, a light grey gutter, the highlighter's own colours); on a dark desktop the text and
// margins are dark and every highlighter colour is lightened, keeping its hue, until it reads
// well on the dark background.

#include "SynEditHighlighter.h"

struct TEditorTheme {
  TColor Text;
  TColor Background;
  TColor Gutter;
  TColor ActiveLine;
  TColor Selection;
  TColor FoldLines;
  TColor FoldBoxes;
  bool Dark;
};

TEditorTheme LightTheme();
TEditorTheme DarkTheme();

// The contrast of two colours as the web's accessibility guidelines measure it: 1 (none) to 21.
double ContrastRatio(TColor a, TColor b);
// A colour made for a white background, turned readable on Background: the same hue, lightened
// until its contrast reaches MinContrast. clNone stays clNone.
inline constexpr double MinContrast = 4.5;
TColor ReadableOn(TColor color, TColor background);
