#include "Screenshot.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

// The next number of a PPM header, past blanks and comments.
bool ReadHeaderNumber(std::istream& In, int& Value) {
  for (int C = In.peek(); C != EOF; C = In.peek()) {
    if (C == '#') {
      std::string Comment;
      std::getline(In, Comment);
    } else if (std::isspace(C)) {
      In.get();
    } else {
      break;
    }
  }
  return static_cast<bool>(In >> Value);
}

}  // namespace

TScreenshot TScreenshot::Load(const std::string& Path) {
  TScreenshot Shot;
  std::ifstream In(Path, std::ios::binary);
  std::string Magic;
  int Width = 0, Height = 0, MaxValue = 0;
  if (!(In >> Magic) || Magic != "P6") return Shot;
  if (!ReadHeaderNumber(In, Width) || !ReadHeaderNumber(In, Height) || !ReadHeaderNumber(In, MaxValue)) return Shot;
  if (MaxValue != 255 || Width <= 0 || Height <= 0) return Shot;
  In.get();  // the one blank after the header
  std::vector<uint8_t> Data(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 3);
  if (!In.read(reinterpret_cast<char*>(Data.data()), static_cast<std::streamsize>(Data.size()))) return Shot;
  Shot.FWidth = Width;
  Shot.FHeight = Height;
  Shot.FData = std::move(Data);
  return Shot;
}

TRgb TScreenshot::Pixel(int X, int Y) const {
  const uint8_t* P = FData.data() + (static_cast<size_t>(Y) * static_cast<size_t>(FWidth) + static_cast<size_t>(X)) * 3;
  return {P[0], P[1], P[2]};
}

TBand TScreenshot::FindBand(TRgb Colour, int MinPixels) const {
  TBand Band;
  for (int Y = 0; Y < FHeight; ++Y) {
    int Count = 0, Left = -1, Right = -1;
    for (int X = 0; X < FWidth; ++X) {
      if (!(Pixel(X, Y) == Colour)) continue;
      ++Count;
      if (Left < 0) Left = X;
      Right = X;
    }
    if (Count < MinPixels) {
      if (Band.Found()) break;
      continue;
    }
    if (!Band.Found()) Band = {Y, Y, Left, Right};
    Band.Bottom = Y;
    Band.Left = std::min(Band.Left, Left);
    Band.Right = std::max(Band.Right, Right);
  }
  return Band;
}

int TScreenshot::CountIn(const TBand& Band, const std::function<bool(TRgb)>& Test) const {
  int Count = 0;
  for (int Y = Band.Top; Y <= Band.Bottom; ++Y)
    for (int X = Band.Left; X <= Band.Right; ++X) Count += Test(Pixel(X, Y)) ? 1 : 0;
  return Count;
}

int TScreenshot::FirstRowOf(int X, int FromY, TRgb Colour) const {
  for (int Y = std::max(FromY, 0); Y < FHeight; ++Y)
    if (Pixel(X, Y) == Colour) return Y;
  return -1;
}
