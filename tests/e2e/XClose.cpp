/*
 * Opens a connection of its own to the named display, sends the window one WM_PROTOCOLS client
 * message naming WM_DELETE_WINDOW, and closes the connection.
 */
#include "XClose.h"

#include <X11/Xlib.h>

bool SendDeleteWindow(const std::string& DisplayName, unsigned long Window) {
  Display* Connection = XOpenDisplay(DisplayName.c_str());
  if (!Connection) return false;
  XEvent Event{};
  Event.xclient.type = ClientMessage;
  Event.xclient.window = Window;
  Event.xclient.message_type = XInternAtom(Connection, "WM_PROTOCOLS", False);
  Event.xclient.format = 32;
  Event.xclient.data.l[0] = static_cast<long>(XInternAtom(Connection, "WM_DELETE_WINDOW", False));
  Event.xclient.data.l[1] = CurrentTime;
  XSendEvent(Connection, Window, False, NoEventMask, &Event);
  // Closing the display flushes the queued event to the server; returning without it could leave
  // the message unsent.
  XCloseDisplay(Connection);
  return true;
}
