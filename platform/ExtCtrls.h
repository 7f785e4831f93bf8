#pragma once
// The timer component: raises its event every Interval milliseconds (1000 unless set) while
// enabled, on the user-interface thread. It starts disabled.

#include <memory>

#include "Controls.h"

class QTimer;

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  int Interval() const;
  void SetInterval(int milliseconds);
  bool Enabled() const;
  void SetEnabled(bool Value);
  // The handler runs guarded: a failure is shown, not passed on.
  void SetOnTimer(TNotifyEvent handler) { FOnTimer = std::move(handler); }

private:
  std::unique_ptr<QTimer> FTimer;
  TNotifyEvent FOnTimer;
};
