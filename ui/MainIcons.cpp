/*
 * Draws the main window's twenty toolbar pictures with QPainter and adds them to an image list, so
 * no image files are needed. Each picture is a function that paints on a 16-unit grid. Icon runs
 * that function once for each scale (1, 2 and 3) on a transparent pixmap and joins the three
 * results into one QIcon. LoadMainIcons lists the functions in image-index order and fills the
 * unused indices with coloured squares from Spare, so a picture's place in that array is its image
 * index.
 */
#include "MainIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "ImgList.h"

namespace {

using TDraw = std::function<void(QPainter&)>;

// The shared palette: Ink for outlines and strokes, Paper for page fills, and the others for
// accents.
const QColor Ink(40, 40, 40);
const QColor Paper(250, 250, 250);
const QColor Blue(30, 90, 200);
const QColor Green(20, 140, 40);
const QColor Yellow(230, 190, 60);

void Page(QPainter& p, int x, int y, int w, int h) {
  p.setPen(Ink);
  p.setBrush(Paper);
  p.drawRect(x, y, w, h);
  p.drawLine(x + 2, y + 4, x + w - 2, y + 4);
  p.drawLine(x + 2, y + 7, x + w - 2, y + 7);
}

// A curved stroke with a triangular head; left mirrors every x as 16 - x (start 12 against 4, head
// tip 2 against 14). Index 3 uses left and index 4 uses right.
void Arrow(QPainter& p, bool left) {
  QPainterPath path;
  path.moveTo(left ? 12 : 4, 12);
  path.cubicTo(left ? 13 : 3, 5, left ? 9 : 7, 4, left ? 5 : 11, 5);
  // The curve is stroked with no brush so the open path is not filled; the head is then filled
  // with no outline.
  p.setPen(QPen(Blue, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  p.setBrush(Blue);
  p.setPen(Qt::NoPen);
  QPolygon head = left ? QPolygon({QPoint(2, 5), QPoint(6, 1), QPoint(6, 9)}) : QPolygon({QPoint(14, 5), QPoint(10, 1), QPoint(10, 9)});
  p.drawPolygon(head);
}

void Cut(QPainter& p) {
  p.setPen(QPen(Ink, 1.5));
  p.drawLine(4, 1, 10, 10);
  p.drawLine(12, 1, 6, 10);
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(2, 10, 4, 4);
  p.drawEllipse(10, 10, 4, 4);
}

// The second page is 5 units right and 3 units down of the first and is painted after it, so it
// covers the first page's lower right.
void Copy(QPainter& p) {
  Page(p, 1, 1, 9, 11);
  Page(p, 6, 4, 9, 11);
}

void Paste(QPainter& p) {
  p.setPen(Ink);
  p.setBrush(Yellow);
  p.drawRect(2, 2, 10, 13);
  p.setBrush(Qt::gray);
  p.drawRect(5, 1, 4, 3);
  Page(p, 7, 6, 8, 9);
}

void New(QPainter& p) {
  Page(p, 3, 1, 10, 14);
  p.setPen(Qt::NoPen);
  p.setBrush(Yellow);
  p.drawEllipse(9, 0, 6, 6);
}

void Open(QPainter& p) {
  p.setPen(Ink);
  p.setBrush(Yellow.darker(115));
  p.drawRect(1, 4, 13, 10);
  p.setBrush(Yellow);
  p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 14), QPoint(1, 14)}));
}

void Save(QPainter& p) {
  p.setPen(Ink);
  p.setBrush(Blue);
  p.drawRect(1, 1, 14, 14);
  p.setBrush(Paper);
  p.drawRect(4, 1, 8, 5);
  p.setBrush(Qt::lightGray);
  p.drawRect(4, 9, 8, 6);
}

void Insert(QPainter& p) {
  Page(p, 1, 1, 10, 14);
  p.setPen(QPen(Green, 2));
  p.drawLine(12, 5, 12, 13);
  p.drawLine(8, 9, 15, 9);
}

void Find(QPainter& p) {
  p.setPen(QPen(Ink, 1.5));
  p.setBrush(QColor(200, 230, 255));
  p.drawEllipse(2, 2, 8, 8);
  p.setPen(QPen(Ink, 2.5));
  p.drawLine(9, 9, 14, 14);
}

void Run(QPainter& p) {
  p.setPen(Green.darker(130));
  p.setBrush(Green);
  p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(14, 8), QPoint(4, 14)}));
}

void Check(QPainter& p) {
  Page(p, 1, 1, 10, 14);
  p.setPen(QPen(Green, 2.5));
  p.drawPolyline(QPolygon({QPoint(6, 9), QPoint(9, 13), QPoint(15, 4)}));
}

// A spare: a coloured square, each in its own hue.
TDraw Spare(int Index) {
  // Index is captured by value, so each lambda keeps its own hue of (Index * 37) mod 360: for
  // example 5 gives 185, 9 gives 333 and 11 gives 47.
  return [Index](QPainter& p) {
    p.setPen(Ink);
    p.setBrush(QColor::fromHsv((Index * 37) % 360, 120, 230));
    p.drawRoundedRect(2, 2, 12, 12, 3, 3);
  };
}

// The pictures are drawn as vectors on a 16-pixel grid, once for each scale a display may have,
// so that they stay sharp at twice and three times the density.
constexpr int IconSize = 16;
constexpr int IconScales[] = {1, 2, 3};

QIcon Icon(const TDraw& draw) {
  QIcon result;
  for (int scale : IconScales) {
    QPixmap image(IconSize * scale, IconSize * scale);
    // A new QPixmap has undefined contents, so it is cleared to transparent before any drawing.
    image.fill(Qt::transparent);
    {
      // The painter lives in its own block, so painting has ended before the pixmap gets its ratio
      // and is added to the icon.
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      // The painter maps the 16-unit grid onto 16 × scale pixels; at scale 2 the pixmap is 32 by
      // 32.
      p.scale(scale, scale);
      draw(p);
    }
    // With its device pixel ratio set, a 32-pixel image counts as 16 logical pixels, so QIcon can
    // pick it on a display of double density.
    image.setDevicePixelRatio(scale);
    result.addPixmap(image);
  }
  return result;
}

}  // namespace

void LoadMainIcons(TImageList* images) {
  // The twenty positions are the image indices. Indices 5, 9, 11 and 13 to 17 are spares, and each
  // spare uses its own index as its hue seed.
  const TDraw draws[20] = {Cut,      Copy,     Paste,    [](QPainter& p) { Arrow(p, true); },
                           [](QPainter& p) { Arrow(p, false); },       Spare(5), New, Open, Save, Spare(9),
                           Insert,   Spare(11), Find,    Spare(13), Spare(14), Spare(15), Spare(16), Spare(17),
                           Run,      Check};
  for (const TDraw& draw : draws) images->Add(Icon(draw));
}
