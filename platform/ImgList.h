#pragma once
// A list of small images of one size, given out by index as icons for actions and menus.

#include <QIcon>
#include <QPixmap>
#include <vector>

#include "Classes.h"

class TImageList : public TComponent {
public:
  TImageList(TComponent* AOwner, int width, int height) : TComponent(AOwner), FWidth(width), FHeight(height) {}

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  int Count() const { return static_cast<int>(FImages.size()); }
  // Adds an image, scaled to the list's size when it differs; answers its index.
  int Add(const QPixmap& image);
  // Adds an image drawn at several scales (the list's size, twice it, ...), so that it stays
  // sharp on a display of higher density; answers its index.
  int Add(const QIcon& image);
  // The image at Index as an icon; a null icon for an index outside the list (none, -1).
  QIcon Icon(int Index) const;

private:
  int FWidth;
  int FHeight;
  std::vector<QIcon> FImages;
};
