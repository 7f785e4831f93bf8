#pragma once
// Asking a window to close through the X protocol, kept apart because Xlib's header defines
// macros (Status, Bool, None) that clash with ordinary code.

#include <string>

// Sends WM_DELETE_WINDOW to the window on the display; false when the display cannot be opened.
bool SendDeleteWindow(const std::string& display, unsigned long window);
