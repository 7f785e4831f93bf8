#include "ImgList.h"

int TImageList::Add(const QPixmap& Image) {
  bool Fits = Image.width() == FWidth && Image.height() == FHeight;
  FImages.push_back(Fits ? Image : Image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

QIcon TImageList::Icon(int Index) const {
  if (Index < 0 || Index >= Count()) return QIcon();
  return QIcon(FImages[static_cast<size_t>(Index)]);
}
