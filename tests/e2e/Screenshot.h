#pragma once
// A screenshot as ImageMagick's import writes it in PPM form, and the few questions the tests
// ask of it: where a band of one colour lies, and what lies above or inside it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TRgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};

// Rows Top to Bottom, columns Left to Right, all inclusive.
struct TBand {
  int Top = -1, Bottom = -1, Left = -1, Right = -1;
  bool Found() const { return Top >= 0; }
  int Height() const { return Bottom - Top + 1; }
};

class TScreenshot {
public:
  // Reads a binary PPM (P6) file with 8-bit samples; an empty screenshot when it cannot.
  static TScreenshot Load(const std::string& path);

  bool Empty() const { return FWidth == 0; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TRgb Pixel(int x, int y) const;
  // The first run of rows that each hold at least minPixels pixels of exactly colour, with the
  // leftmost and rightmost such pixel of those rows.
  TBand FindBand(TRgb colour, int minPixels) const;
  // The pixels inside band for which test holds.
  int CountIn(const TBand& band, const std::function<bool(TRgb)>& test) const;
  // The first row from fromY downwards whose pixel in column x is colour; -1 when there is none.
  int FirstRowOf(int x, int fromY, TRgb colour) const;

private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FData;  // R, G, B per pixel, row by row
};
