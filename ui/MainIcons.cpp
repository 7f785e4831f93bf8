#include "MainIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <functional>

#include "ImgList.h"

namespace {

using TDraw = std::function<void(QPainter&)>;

const QColor Ink(40, 40, 40);
const QColor Paper(250, 250, 250);
const QColor Blue(30, 90, 200);
const QColor Green(20, 140, 40);
const QColor Yellow(230, 190, 60);

void Page(QPainter& P, int X, int Y, int W, int H) {
  P.setPen(Ink);
  P.setBrush(Paper);
  P.drawRect(X, Y, W, H);
  P.drawLine(X + 2, Y + 4, X + W - 2, Y + 4);
  P.drawLine(X + 2, Y + 7, X + W - 2, Y + 7);
}

void Arrow(QPainter& P, bool Left) {
  QPainterPath Path;
  Path.moveTo(Left ? 12 : 4, 12);
  Path.cubicTo(Left ? 13 : 3, 5, Left ? 9 : 7, 4, Left ? 5 : 11, 5);
  P.setPen(QPen(Blue, 2));
  P.setBrush(Qt::NoBrush);
  P.drawPath(Path);
  P.setBrush(Blue);
  P.setPen(Qt::NoPen);
  QPolygon Head = Left ? QPolygon({QPoint(2, 5), QPoint(6, 1), QPoint(6, 9)}) : QPolygon({QPoint(14, 5), QPoint(10, 1), QPoint(10, 9)});
  P.drawPolygon(Head);
}

void Cut(QPainter& P) {
  P.setPen(QPen(Ink, 1.5));
  P.drawLine(4, 1, 10, 10);
  P.drawLine(12, 1, 6, 10);
  P.setBrush(Qt::NoBrush);
  P.drawEllipse(2, 10, 4, 4);
  P.drawEllipse(10, 10, 4, 4);
}

void Copy(QPainter& P) {
  Page(P, 1, 1, 9, 11);
  Page(P, 6, 4, 9, 11);
}

void Paste(QPainter& P) {
  P.setPen(Ink);
  P.setBrush(Yellow);
  P.drawRect(2, 2, 10, 13);
  P.setBrush(Qt::gray);
  P.drawRect(5, 1, 4, 3);
  Page(P, 7, 6, 8, 9);
}

void New(QPainter& P) {
  Page(P, 3, 1, 10, 14);
  P.setPen(Qt::NoPen);
  P.setBrush(Yellow);
  P.drawEllipse(9, 0, 6, 6);
}

void Open(QPainter& P) {
  P.setPen(Ink);
  P.setBrush(Yellow.darker(115));
  P.drawRect(1, 4, 13, 10);
  P.setBrush(Yellow);
  P.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 14), QPoint(1, 14)}));
}

void Save(QPainter& P) {
  P.setPen(Ink);
  P.setBrush(Blue);
  P.drawRect(1, 1, 14, 14);
  P.setBrush(Paper);
  P.drawRect(4, 1, 8, 5);
  P.setBrush(Qt::lightGray);
  P.drawRect(4, 9, 8, 6);
}

void Insert(QPainter& P) {
  Page(P, 1, 1, 10, 14);
  P.setPen(QPen(Green, 2));
  P.drawLine(12, 5, 12, 13);
  P.drawLine(8, 9, 15, 9);
}

void Find(QPainter& P) {
  P.setPen(QPen(Ink, 1.5));
  P.setBrush(QColor(200, 230, 255));
  P.drawEllipse(2, 2, 8, 8);
  P.setPen(QPen(Ink, 2.5));
  P.drawLine(9, 9, 14, 14);
}

void Run(QPainter& P) {
  P.setPen(Green.darker(130));
  P.setBrush(Green);
  P.drawPolygon(QPolygon({QPoint(4, 2), QPoint(14, 8), QPoint(4, 14)}));
}

void Check(QPainter& P) {
  Page(P, 1, 1, 10, 14);
  P.setPen(QPen(Green, 2.5));
  P.drawPolyline(QPolygon({QPoint(6, 9), QPoint(9, 13), QPoint(15, 4)}));
}

// A spare: a coloured square, each in its own hue.
TDraw Spare(int Index) {
  return [Index](QPainter& P) {
    P.setPen(Ink);
    P.setBrush(QColor::fromHsv((Index * 37) % 360, 120, 230));
    P.drawRoundedRect(2, 2, 12, 12, 3, 3);
  };
}

// The pictures are drawn as vectors on a 16-pixel grid, once for each scale a display may have,
// so that they stay sharp at twice and three times the density.
constexpr int IconSize = 16;
constexpr int IconScales[] = {1, 2, 3};

QIcon Icon(const TDraw& Draw) {
  QIcon Result;
  for (int Scale : IconScales) {
    QPixmap Image(IconSize * Scale, IconSize * Scale);
    Image.fill(Qt::transparent);
    {
      QPainter P(&Image);
      P.setRenderHint(QPainter::Antialiasing);
      P.scale(Scale, Scale);
      Draw(P);
    }
    Image.setDevicePixelRatio(Scale);
    Result.addPixmap(Image);
  }
  return Result;
}

}  // namespace

void LoadMainIcons(TImageList* Images) {
  const TDraw Draws[20] = {Cut,      Copy,     Paste,    [](QPainter& P) { Arrow(P, true); },
                           [](QPainter& P) { Arrow(P, false); },       Spare(5), New, Open, Save, Spare(9),
                           Insert,   Spare(11), Find,    Spare(13), Spare(14), Spare(15), Spare(16), Spare(17),
                           Run,      Check};
  for (const TDraw& Draw : Draws) Images->Add(Icon(Draw));
}
