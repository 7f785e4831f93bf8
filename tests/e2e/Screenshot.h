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
  static TScreenshot Load(const std::string& Path);

  bool Empty() const { return FWidth == 0; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  TRgb Pixel(int X, int Y) const;
  // The first run of rows that each hold at least MinPixels pixels of exactly Colour, with the
  // leftmost and rightmost such pixel of those rows.
  TBand FindBand(TRgb Colour, int MinPixels) const;
  // The pixels inside Band for which Test holds.
  int CountIn(const TBand& Band, const std::function<bool(TRgb)>& Test) const;
  // The first row from FromY downwards whose pixel in column X is Colour; -1 when there is none.
  int FirstRowOf(int X, int FromY, TRgb Colour) const;

private:
  int FWidth = 0;
  int FHeight = 0;
  std::vector<uint8_t> FData;  // R, G, B per pixel, row by row
};
