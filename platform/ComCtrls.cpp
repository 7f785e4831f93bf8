/*
 * Builds a status bar as a row of sunken plain-text labels inside one widget, and reads and writes
 * each label's text through the GBK conversions.
 */
#include "ComCtrls.h"

#include <QHBoxLayout>

TStatusBar::TStatusBar(TComponent* AOwner, const std::vector<int>& panelWidths, int stretch)
    : TComponent(AOwner), FBar(new QWidget) {
  // For an empty width list the index wraps and matches no panel.
  size_t stretched = stretch < 0 ? panelWidths.size() - 1 : static_cast<size_t>(stretch);
  auto* layout = new QHBoxLayout(FBar);
  layout->setContentsMargins(0, 1, 0, 1);
  layout->setSpacing(2);
  for (size_t i = 0; i < panelWidths.size(); ++i) {
    auto* panel = new QLabel(FBar);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    bool stretches = i == stretched;
    if (stretches)
      panel->setMinimumWidth(panelWidths[i]);
    else
      panel->setFixedWidth(panelWidths[i]);
    layout->addWidget(panel, stretches ? 1 : 0);
    FPanels.push_back(panel);
  }
}

// Deleting the bar also deletes its layout and labels, which it parents.
TStatusBar::~TStatusBar() { delete FBar.data(); }

std::string TStatusBar::PanelText(int Index) const {
  return QStringToAnsi(FPanels.at(static_cast<size_t>(Index))->text());
}

void TStatusBar::SetPanelText(int Index, std::string_view Text) {
  FPanels.at(static_cast<size_t>(Index))->setText(AnsiToQString(Text));
}
