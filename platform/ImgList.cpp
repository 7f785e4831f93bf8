/*
 * Keeps icons by insertion position. A pixmap of another size is scaled, ignoring its aspect
 * ratio, while an icon is stored as given.
 */
#include "ImgList.h"

int TImageList::Add(const QPixmap& image) {
  bool fits = image.width() == FWidth && image.height() == FHeight;
  FImages.emplace_back(fits ? image : image.scaled(FWidth, FHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  return Count() - 1;
}

int TImageList::Add(const QIcon& image) {
  FImages.push_back(image);
  return Count() - 1;
}

QIcon TImageList::Icon(int Index) const {
  if (Index < 0 || Index >= Count()) return QIcon();
  return FImages[static_cast<size_t>(Index)];
}
