#include "ComCtrls.h"

#include <QHBoxLayout>

TStatusBar::TStatusBar(TComponent* AOwner, const std::vector<int>& PanelWidths, int Stretch)
    : TComponent(AOwner), FBar(new QWidget) {
  size_t Stretched = Stretch < 0 ? PanelWidths.size() - 1 : static_cast<size_t>(Stretch);
  auto* Layout = new QHBoxLayout(FBar);
  Layout->setContentsMargins(0, 1, 0, 1);
  Layout->setSpacing(2);
  for (size_t I = 0; I < PanelWidths.size(); ++I) {
    auto* Panel = new QLabel(FBar);
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel->setTextFormat(Qt::PlainText);
    bool Stretches = I == Stretched;
    if (Stretches)
      Panel->setMinimumWidth(PanelWidths[I]);
    else
      Panel->setFixedWidth(PanelWidths[I]);
    Layout->addWidget(Panel, Stretches ? 1 : 0);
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
