#include "ComCtrls.h"

#include <QHBoxLayout>

TStatusBar::TStatusBar(TComponent* AOwner, const std::vector<int>& PanelWidths) : TComponent(AOwner), FBar(new QWidget) {
  auto* Layout = new QHBoxLayout(FBar);
  Layout->setContentsMargins(0, 1, 0, 1);
  Layout->setSpacing(2);
  for (size_t I = 0; I < PanelWidths.size(); ++I) {
    auto* Panel = new QLabel(FBar);
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel->setTextFormat(Qt::PlainText);
    bool Last = I + 1 == PanelWidths.size();
    if (Last)
      Panel->setMinimumWidth(PanelWidths[I]);
    else
      Panel->setFixedWidth(PanelWidths[I]);
    Layout->addWidget(Panel, Last ? 1 : 0);
    FPanels.push_back(Panel);
  }
}

TStatusBar::~TStatusBar() { delete FBar.data(); }

std::string TStatusBar::PanelText(int Index) const {
  return QStringToAnsi(FPanels.at(static_cast<size_t>(Index))->text());
}

void TStatusBar::SetPanelText(int Index, std::string_view Text) {
  FPanels.at(static_cast<size_t>(Index))->setText(AnsiToQString(Text));
}
