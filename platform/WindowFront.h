#pragma once
// Bringing a window of this program to the front when another program asks for it (a run
// window's click on an error line). Under X11 the server, or the window manager, refuses the
// input focus to a request that carries a time from before the user's last action elsewhere;
// Qt's own request carries the time of this program's last event, so the request here carries
// the server's time of the moment.

#include <cstdint>

class QWidget;

// Shows, raises and activates the top-level window. Where the display is X11, also asks for
// the input focus with the server's present time: through the window manager when one runs,
// else directly.
void BringWindowToFront(QWidget* window);

// The X11 part alone, for the native window id on the display named by $DISPLAY; false when
// there is no such display or the request could not be sent.
bool ActivateX11Window(uintptr_t id);
