/*
 * Paints the program's icon as vectors on a 64-unit grid and gathers six pixel sizes of it into
 * one QIcon. The page is painted first, then the text bars, then the run button, so each layer
 * covers the one before.
 */
#include "ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// One bar of text: a rounded strip on a 64-unit grid.
void Bar(QPainter& p, qreal x, qreal y, qreal w, const QColor& color) {
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(x, y, w, 3), 1.5, 1.5);
}

// The page outline cuts its top right corner from (42,4) to (54,16) for a folded corner, and
// quadTo rounds the other three corners by 2 units.
void DrawPage(QPainter& p) {
  const QColor edge(0x5a, 0x6b, 0x7f);
  QPainterPath page;
  page.moveTo(12, 4);
  page.lineTo(42, 4);
  page.lineTo(54, 16);
  page.lineTo(54, 58);
  page.quadTo(54, 60, 52, 60);
  page.lineTo(12, 60);
  page.quadTo(10, 60, 10, 58);
  page.lineTo(10, 6);
  page.quadTo(10, 4, 12, 4);
  p.setPen(QPen(edge, 2));
  p.setBrush(QColor(0xfb, 0xfc, 0xfe));
  p.drawPath(page);
  // The fold is an open path that the brush fills as if closed, and it is outlined with the page's
  // edge pen.
  QPainterPath fold;
  fold.moveTo(42, 4);
  fold.lineTo(42, 14);
  fold.quadTo(42, 16, 44, 16);
  fold.lineTo(54, 16);
  p.setBrush(QColor(0xd5, 0xdd, 0xe6));
  p.drawPath(fold);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xef, 0xef, 0xef));
  // A light strip from x 11 to 18 stands for a gutter. It sits inside the 2-unit border and has no
  // outline.
  p.drawRect(QRectF(11, 5, 7, 54));
}

void DrawLines(QPainter& p) {
  const QColor keyword(0x1d, 0x4f, 0xbf), text(0x2f, 0x2f, 0x2f);
  Bar(p, 21, 20, 10, keyword);
  Bar(p, 33, 20, 14, text);
  Bar(p, 21, 27, 6, keyword);
  Bar(p, 29, 27, 18, QColor(0xb0, 0x46, 0x1c));
  // Pen is still NoPen from the last Bar, so this red band has no outline. The white bar drawn
  // over it marks that row as an error line.
  p.setBrush(QColor(0xe0, 0, 0));
  p.drawRect(QRectF(11, 33, 42, 7));
  Bar(p, 21, 35, 20, Qt::white);
  Bar(p, 21, 43, 24, QColor(0x2e, 0x8b, 0x2e));
  Bar(p, 21, 50, 8, keyword);
  Bar(p, 31, 50, 10, text);
}

void DrawRunButton(QPainter& p) {
  p.setPen(QPen(Qt::white, 2));
  p.setBrush(QColor(0x1d, 0x4f, 0xbf));
  // The button is centred at (50,52) with radius 10 and a white ring, and overlaps the page's
  // lower right corner.
  p.drawEllipse(QPointF(50, 52), 10, 10);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawPolygon(QPolygonF({QPointF(46, 47), QPointF(55, 52), QPointF(46, 57)}));
}

QPixmap Picture(int Size) {
  QPixmap image(Size, Size);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Scaling by Size / 64 maps the grid onto the pixmap; a size of 16 uses 0.25.
  p.scale(Size / 64.0, Size / 64.0);
  DrawPage(p);
  DrawLines(p);
  DrawRunButton(p);
  return image;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  // Each size is added at its own pixel size with no device pixel ratio, and QIcon picks among
  // them by size.
  for (int size : {16, 24, 32, 48, 64, 128}) icon.addPixmap(Picture(size));
  return icon;
}
