#include "ImgList.h"

int TImageList::Add(const QPixmap& Image) {
  bool Fits = Image.width() == FWidth && Image.height() == FHeight;
  FImages.emplace_back(Fits ? Image : Image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

int TImageList::Add(const QIcon& Image) {
  FImages.push_back(Image);
  return Count() - 1;
}

QIcon TImageList::Icon(int Index) const {
  if (Index < 0 || Index >= Count()) return QIcon();
  return FImages[static_cast<size_t>(Index)];
}
