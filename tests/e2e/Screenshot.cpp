/*
 * Loads a binary PPM into one flat RGB byte vector and answers colour queries over it; FindBand,
 * CountIn and FirstRowOf all read through Pixel. Load sets the size and data only after the whole
 * header and every pixel byte have been read, so any failure returns the default, empty
 * screenshot.
 */
#include "Screenshot.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

// The next number of a PPM header, past blanks and comments.
bool ReadHeaderNumber(std::istream& in, int& Value) {
  // Skips whitespace and whole '#' comment lines, which run to the end of the line, before each
  // header number.
  for (int c = in.peek(); c != EOF; c = in.peek()) {
    if (c == '#') {
      std::string comment;
      std::getline(in, comment);
    } else if (std::isspace(c)) {
      in.get();
    } else {
      break;
    }
  }
  return static_cast<bool>(in >> Value);
}

}  // namespace

TScreenshot TScreenshot::Load(const std::string& path) {
  TScreenshot shot;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  if (!(in >> magic) || magic != "P6") return shot;
  if (!ReadHeaderNumber(in, width) || !ReadHeaderNumber(in, height) || !ReadHeaderNumber(in, maxValue)) return shot;
  if (maxValue != 255 || width <= 0 || height <= 0) return shot;
  // A single get() rather than >> keeps a first pixel byte that happens to look like whitespace
  // from being skipped.
  in.get();  // the one blank after the header
  std::vector<uint8_t> data(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  if (!in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) return shot;
  shot.FWidth = width;
  shot.FHeight = height;
  shot.FData = std::move(data);
  return shot;
}

TRgb TScreenshot::Pixel(int x, int y) const {
  // Rows are stored one after another, three bytes per pixel: with width 10, pixel (3, 2) starts
  // at byte (2*10+3)*3 = 69.
  const uint8_t* p = FData.data() + (static_cast<size_t>(y) * static_cast<size_t>(FWidth) + static_cast<size_t>(x)) * 3;
  return {p[0], p[1], p[2]};
}

TBand TScreenshot::FindBand(TRgb colour, int minPixels) const {
  TBand band;
  for (int y = 0; y < FHeight; ++y) {
    int count = 0, left = -1, right = -1;
    for (int x = 0; x < FWidth; ++x) {
      if (!(Pixel(x, y) == colour)) continue;
      ++count;
      if (left < 0) left = x;
      right = x;
    }
    // Once a band has begun, the first row under the threshold ends it, so later runs of that
    // colour are never returned.
    if (count < minPixels) {
      if (band.Found()) break;
      continue;
    }
    if (!band.Found()) band = {y, y, left, right};
    band.Bottom = y;
    band.Left = std::min(band.Left, left);
    band.Right = std::max(band.Right, right);
  }
  return band;
}

int TScreenshot::CountIn(const TBand& band, const std::function<bool(TRgb)>& test) const {
  int count = 0;
  for (int y = band.Top; y <= band.Bottom; ++y)
    for (int x = band.Left; x <= band.Right; ++x) count += test(Pixel(x, y)) ? 1 : 0;
  return count;
}

int TScreenshot::FirstRowOf(int x, int fromY, TRgb colour) const {
  // A negative fromY starts the search at row 0.
  for (int y = std::max(fromY, 0); y < FHeight; ++y)
    if (Pixel(x, y) == colour) return y;
  return -1;
}
