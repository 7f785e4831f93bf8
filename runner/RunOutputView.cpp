/*
 * Turns lines of a read-only text view into links to error places and reports clicks on them.
 * MarkLastLineAsLink gives the last complete line an underlined anchor with one shared href and
 * hangs the place on that line's block. LinkAt checks the anchor under a point, then reads the
 * place back from the block. A press remembers the link under the left button; the release hands
 * the place on only when that link is still under the pointer, no text got selected and the
 * pointer moved less than the drag distance.
 */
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

// The block takes ownership of this data, so a place lives exactly as long as its line does.
class TPlaceData : public QTextBlockUserData {
public:
  explicit TPlaceData(TErrorPlace place) : Place(std::move(place)) {}
  TErrorPlace Place;
};

}  // namespace

TRunOutputView::TRunOutputView(QWidget* Parent) : QPlainTextEdit(Parent) {
  setReadOnly(true);
  viewport()->setMouseTracking(true);
}

void TRunOutputView::MarkLastLineAsLink(const TErrorPlace& place) {
  // The last block is the open line after the newline just appended, so the line to mark is the
  // one before it.
  QTextBlock line = document()->lastBlock().previous();
  // A length of 1 is only the block's separator, so an empty line gets no link.
  if (!line.isValid() || line.length() <= 1) return;
  QTextCursor cursor(line);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  QTextCharFormat link;
  link.setAnchor(true);
  link.setAnchorHref(LinkHref);
  link.setFontUnderline(true);
  cursor.mergeCharFormat(link);
  line.setUserData(new TPlaceData(place));
}

const TErrorPlace* TRunOutputView::LinkAt(const QPoint& Pos) const {
  if (anchorAt(Pos) != LinkHref) return nullptr;
  // The cast leaves out any other kind of user data a block might carry.
  const auto* placeData = dynamic_cast<const TPlaceData*>(cursorForPosition(Pos).block().userData());
  return placeData ? &placeData->Place : nullptr;
}

void TRunOutputView::mousePressEvent(QMouseEvent* event) {
  QPlainTextEdit::mousePressEvent(event);
  // This points into a block's user data and lives only until the release clears it.
  FPressedLink = event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint()) : nullptr;
  FPressedAt = event->position().toPoint();
}

void TRunOutputView::mouseMoveEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseMoveEvent(event);
  viewport()->setCursor(LinkAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

// A press and release on the same link, without selecting text between them, is a click on it.
void TRunOutputView::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  const TErrorPlace* pressed = FPressedLink;
  FPressedLink = nullptr;
  const QPoint at = event->position().toPoint();
  if (event->button() != Qt::LeftButton || !pressed || LinkAt(at) != pressed || textCursor().hasSelection() ||
      (at - FPressedAt).manhattanLength() >= QApplication::startDragDistance())
    return;
  const TErrorPlace place = *pressed;  // the handler may clear the view
  if (FOnLinkClicked) FOnLinkClicked(place);
}
