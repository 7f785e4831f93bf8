#include "ProgramIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// One bar of text: a rounded strip on a 64-unit grid.
void Bar(QPainter& P, qreal X, qreal Y, qreal W, const QColor& Color) {
  P.setPen(Qt::NoPen);
  P.setBrush(Color);
  P.drawRoundedRect(QRectF(X, Y, W, 3), 1.5, 1.5);
}

void DrawPage(QPainter& P) {
  const QColor Edge(0x5a, 0x6b, 0x7f);
  QPainterPath Page;
  Page.moveTo(12, 4);
  Page.lineTo(42, 4);
  Page.lineTo(54, 16);
  Page.lineTo(54, 58);
  Page.quadTo(54, 60, 52, 60);
  Page.lineTo(12, 60);
  Page.quadTo(10, 60, 10, 58);
  Page.lineTo(10, 6);
  Page.quadTo(10, 4, 12, 4);
  P.setPen(QPen(Edge, 2));
  P.setBrush(QColor(0xfb, 0xfc, 0xfe));
  P.drawPath(Page);
  QPainterPath Fold;
  Fold.moveTo(42, 4);
  Fold.lineTo(42, 14);
  Fold.quadTo(42, 16, 44, 16);
  Fold.lineTo(54, 16);
  P.setBrush(QColor(0xd5, 0xdd, 0xe6));
  P.drawPath(Fold);
  P.setPen(Qt::NoPen);
  P.setBrush(QColor(0xef, 0xef, 0xef));
  P.drawRect(QRectF(11, 5, 7, 54));
}

void DrawLines(QPainter& P) {
  const QColor Keyword(0x1d, 0x4f, 0xbf), Text(0x2f, 0x2f, 0x2f);
  Bar(P, 21, 20, 10, Keyword);
  Bar(P, 33, 20, 14, Text);
  Bar(P, 21, 27, 6, Keyword);
  Bar(P, 29, 27, 18, QColor(0xb0, 0x46, 0x1c));
  P.setBrush(QColor(0xe0, 0, 0));
  P.drawRect(QRectF(11, 33, 42, 7));
  Bar(P, 21, 35, 20, Qt::white);
  Bar(P, 21, 43, 24, QColor(0x2e, 0x8b, 0x2e));
  Bar(P, 21, 50, 8, Keyword);
  Bar(P, 31, 50, 10, Text);
}

void DrawRunButton(QPainter& P) {
  P.setPen(QPen(Qt::white, 2));
  P.setBrush(QColor(0x1d, 0x4f, 0xbf));
  P.drawEllipse(QPointF(50, 52), 10, 10);
  P.setPen(Qt::NoPen);
  P.setBrush(Qt::white);
  P.drawPolygon(QPolygonF({QPointF(46, 47), QPointF(55, 52), QPointF(46, 57)}));
}

QPixmap Picture(int Size) {
  QPixmap Image(Size, Size);
  Image.fill(Qt::transparent);
  QPainter P(&Image);
  P.setRenderHint(QPainter::Antialiasing);
  P.scale(Size / 64.0, Size / 64.0);
  DrawPage(P);
  DrawLines(P);
  DrawRunButton(P);
  return Image;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon Icon;
  for (int Size : {16, 24, 32, 48, 64, 128}) Icon.addPixmap(Picture(Size));
  return Icon;
}
