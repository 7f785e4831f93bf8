#pragma once
// The run window's output view: read-only text in which a line can be a link to the place an
// error report names. A link line is underlined; the mouse pointer turns into a hand over it, and
// a click on it (not a drag that selects text) hands its place to OnLinkClicked.

#include <QPlainTextEdit>
#include <QPoint>
#include <functional>

#include "ErrorReportLine.h"

class TRunOutputView : public QPlainTextEdit {
public:
  using TLinkEvent = std::function<void(const TErrorPlace& place)>;

  explicit TRunOutputView(QWidget* Parent = nullptr);
  void SetOnLinkClicked(TLinkEvent handler) { FOnLinkClicked = std::move(handler); }

  // Makes the last complete line (the one before the view's last, open line) a link to place.
  void MarkLastLineAsLink(const TErrorPlace& place);
  // The place that the text at Pos (in the viewport's coordinates) links to; null when none.
  const TErrorPlace* LinkAt(const QPoint& Pos) const;

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TLinkEvent FOnLinkClicked;
  const TErrorPlace* FPressedLink = nullptr;  // the link under the left button's press
  QPoint FPressedAt;
};
