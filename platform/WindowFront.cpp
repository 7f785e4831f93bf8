/*
 * Brings a Qt top-level window to the front. On X11 it also asks the X server for activation, over
 * an xcb connection opened for that one request. ActivateX11Window first learns the server's
 * present time through ServerTime, then checks with WindowManagerRuns whether a window manager
 * announces itself. With one, it sends the activation request to the root window for the manager;
 * without one, it raises the window and sets the input focus itself. The connection is closed
 * before the function returns.
 */
#include "WindowFront.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

using TReply = std::unique_ptr<void, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* c, const char* Name, bool onlyIfExists) {
  const auto cookie = xcb_intern_atom(c, onlyIfExists, static_cast<uint16_t>(std::strlen(Name)), Name);
  TReply reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  // Without a reply the answer is XCB_ATOM_NONE. With onlyIfExists, the server itself answers
  // XCB_ATOM_NONE for a name it does not know.
  return reply ? static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The server stamps the event of a property change with its present time: a window of our own,
// never shown, has one of its properties changed, and the event is awaited.
xcb_timestamp_t ServerTime(xcb_connection_t* c, xcb_screen_t* screen) {
  const xcb_window_t probe = xcb_generate_id(c);
  const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c);
  xcb_timestamp_t time = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    // The top bit of response_type marks a sent event and is masked off. Other events are dropped.
    // If the connection fails, the wait answers null and the time stays XCB_CURRENT_TIME.
    const bool found = (event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
    if (found) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    std::free(event);
    if (found) break;
  }
  xcb_destroy_window(c, probe);
  return time;
}

// A window manager that follows the desktop conventions names a check window on the root.
bool WindowManagerRuns(xcb_connection_t* c, xcb_screen_t* screen) {
  const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK", true);
  if (check == XCB_ATOM_NONE) return false;
  const auto cookie = xcb_get_property(c, false, screen->root, check, XCB_ATOM_WINDOW, 0, 1);
  TReply reply(xcb_get_property_reply(c, cookie, nullptr), &std::free);
  // A value of at least four bytes means the property holds one window id.
  return reply && xcb_get_property_value_length(static_cast<xcb_get_property_reply_t*>(reply.get())) >= 4;
}

}  // namespace

bool ActivateX11Window(uintptr_t id) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen that $DISPLAY names, stopping at the last screen the server lists.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  xcb_screen_t* screen = screens.data;
  const auto window = static_cast<xcb_window_t>(id);
  const xcb_timestamp_t time = ServerTime(c, screen);
  if (WindowManagerRuns(c, screen)) {
    // Source 1: an application asks, with the time of the user's request.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(c, "_NET_ACTIVE_WINDOW", false);
    message.data.data32[0] = 1;
    message.data.data32[1] = time;
    xcb_send_event(c, false, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
  } else {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, time);
  }
  // True means only that the request left through the connection; whether the window gets the
  // focus is for the server or window manager to decide.
  const bool sent = xcb_flush(c) > 0 && !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return sent;
}

void BringWindowToFront(QWidget* window) {
  // Clears only the minimized bit, so a maximized or full-screen window keeps that state.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
  if (QGuiApplication::platformName() == QLatin1String("xcb")) ActivateX11Window(window->winId());
}
