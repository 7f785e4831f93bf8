#include "RunOutputView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextBlockUserData>
#include <QTextCharFormat>
#include <QTextCursor>

namespace {

// What the view's anchors name: the place itself stays with the line's block.
const QString LinkHref = QStringLiteral("error-place");

class TPlaceData : public QTextBlockUserData {
public:
  explicit TPlaceData(TErrorPlace Place) : Place(std::move(Place)) {}
  TErrorPlace Place;
};

}  // namespace

TRunOutputView::TRunOutputView(QWidget* Parent) : QPlainTextEdit(Parent) {
  setReadOnly(true);
  viewport()->setMouseTracking(true);
}

void TRunOutputView::MarkLastLineAsLink(const TErrorPlace& Place) {
  QTextBlock Line = document()->lastBlock().previous();
  if (!Line.isValid() || Line.length() <= 1) return;
  QTextCursor Cursor(Line);
  Cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  QTextCharFormat Link;
  Link.setAnchor(true);
  Link.setAnchorHref(LinkHref);
  Link.setFontUnderline(true);
  Cursor.mergeCharFormat(Link);
  Line.setUserData(new TPlaceData(Place));
}

const TErrorPlace* TRunOutputView::LinkAt(const QPoint& Pos) const {
  if (anchorAt(Pos) != LinkHref) return nullptr;
  const auto* Data = dynamic_cast<const TPlaceData*>(cursorForPosition(Pos).block().userData());
  return Data ? &Data->Place : nullptr;
}

void TRunOutputView::mousePressEvent(QMouseEvent* Event) {
  QPlainTextEdit::mousePressEvent(Event);
  FPressedLink = Event->button() == Qt::LeftButton ? LinkAt(Event->position().toPoint()) : nullptr;
  FPressedAt = Event->position().toPoint();
}

void TRunOutputView::mouseMoveEvent(QMouseEvent* Event) {
  QPlainTextEdit::mouseMoveEvent(Event);
  viewport()->setCursor(LinkAt(Event->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

// A press and release on the same link, without selecting text between them, is a click on it.
void TRunOutputView::mouseReleaseEvent(QMouseEvent* Event) {
  QPlainTextEdit::mouseReleaseEvent(Event);
  const TErrorPlace* Pressed = FPressedLink;
  FPressedLink = nullptr;
  const QPoint At = Event->position().toPoint();
  if (Event->button() != Qt::LeftButton || !Pressed || LinkAt(At) != Pressed || textCursor().hasSelection() ||
      (At - FPressedAt).manhattanLength() >= QApplication::startDragDistance())
    return;
  const TErrorPlace Place = *Pressed;  // the handler may clear the view
  if (FOnLinkClicked) FOnLinkClicked(Place);
}
