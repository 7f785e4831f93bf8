#pragma once
// Common controls: the status bar with its fixed-width panels.

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "Controls.h"

class TStatusBar : public TComponent {
public:
  // One panel per width, left to right; the panel stretch (the last one when -1) also takes the
  // width that is left over.
  TStatusBar(TComponent* AOwner, const std::vector<int>& panelWidths, int stretch = -1);
  ~TStatusBar() override;

  int PanelCount() const { return static_cast<int>(FPanels.size()); }
  std::string PanelText(int Index) const;
  void SetPanelText(int Index, std::string_view Text);

  QWidget* Handle() const { return FBar.data(); }

private:
  QPointer<QWidget> FBar;
  std::vector<QLabel*> FPanels;
};
