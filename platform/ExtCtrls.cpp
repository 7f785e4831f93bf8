/*
 * Wraps a QTimer the component owns: its timeout signal runs a copy of OnTimer through
 * CallGuarded, and Enabled reports whether the Qt timer is running.
 */
#include "ExtCtrls.h"

#include <QTimer>

#include "Forms.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FTimer(std::make_unique<QTimer>()) {
  FTimer->setInterval(1000);
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
    TNotifyEvent handler = FOnTimer;
    // The copy keeps the handler alive if it replaces or clears itself while running.
    if (handler) CallGuarded(this, [&] { handler(this); });
  });
}

TTimer::~TTimer() = default;

int TTimer::Interval() const { return FTimer->interval(); }

void TTimer::SetInterval(int milliseconds) { FTimer->setInterval(milliseconds); }

bool TTimer::Enabled() const { return FTimer->isActive(); }

void TTimer::SetEnabled(bool Value) {
  if (Value)
    FTimer->start();
  else
    FTimer->stop();
}
