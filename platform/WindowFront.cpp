#include "WindowFront.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

using TReply = std::unique_ptr<void, decltype(&std::free)>;

xcb_atom_t Atom(xcb_connection_t* C, const char* Name, bool OnlyIfExists) {
  const auto Cookie = xcb_intern_atom(C, OnlyIfExists, static_cast<uint16_t>(std::strlen(Name)), Name);
  TReply Reply(xcb_intern_atom_reply(C, Cookie, nullptr), &std::free);
  return Reply ? static_cast<xcb_intern_atom_reply_t*>(Reply.get())->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The server stamps the event of a property change with its present time: a window of our own,
// never shown, has one of its properties changed, and the event is awaited.
xcb_timestamp_t ServerTime(xcb_connection_t* C, xcb_screen_t* Screen) {
  const xcb_window_t Probe = xcb_generate_id(C);
  const uint32_t Events = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(C, XCB_COPY_FROM_PARENT, Probe, Screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &Events);
  xcb_change_property(C, XCB_PROP_MODE_REPLACE, Probe, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(C);
  xcb_timestamp_t Time = XCB_CURRENT_TIME;
  while (xcb_generic_event_t* Event = xcb_wait_for_event(C)) {
    const bool Found = (Event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY;
    if (Found) Time = reinterpret_cast<xcb_property_notify_event_t*>(Event)->time;
    std::free(Event);
    if (Found) break;
  }
  xcb_destroy_window(C, Probe);
  return Time;
}

// A window manager that follows the desktop conventions names a check window on the root.
bool WindowManagerRuns(xcb_connection_t* C, xcb_screen_t* Screen) {
  const xcb_atom_t Check = Atom(C, "_NET_SUPPORTING_WM_CHECK", true);
  if (Check == XCB_ATOM_NONE) return false;
  const auto Cookie = xcb_get_property(C, false, Screen->root, Check, XCB_ATOM_WINDOW, 0, 1);
  TReply Reply(xcb_get_property_reply(C, Cookie, nullptr), &std::free);
  return Reply && xcb_get_property_value_length(static_cast<xcb_get_property_reply_t*>(Reply.get())) >= 4;
}

}  // namespace

bool ActivateX11Window(uintptr_t Id) {
  int ScreenNumber = 0;
  xcb_connection_t* C = xcb_connect(nullptr, &ScreenNumber);
  if (xcb_connection_has_error(C)) {
    xcb_disconnect(C);
    return false;
  }
  xcb_screen_iterator_t Screens = xcb_setup_roots_iterator(xcb_get_setup(C));
  for (int I = 0; I < ScreenNumber && Screens.rem > 0; ++I) xcb_screen_next(&Screens);
  xcb_screen_t* Screen = Screens.data;
  const auto Window = static_cast<xcb_window_t>(Id);
  const xcb_timestamp_t Time = ServerTime(C, Screen);
  if (WindowManagerRuns(C, Screen)) {
    // Source 1: an application asks, with the time of the user's request.
    xcb_client_message_event_t Message{};
    Message.response_type = XCB_CLIENT_MESSAGE;
    Message.format = 32;
    Message.window = Window;
    Message.type = Atom(C, "_NET_ACTIVE_WINDOW", false);
    Message.data.data32[0] = 1;
    Message.data.data32[1] = Time;
    xcb_send_event(C, false, Screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&Message));
  } else {
    const uint32_t Above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(C, Window, XCB_CONFIG_WINDOW_STACK_MODE, &Above);
    xcb_set_input_focus(C, XCB_INPUT_FOCUS_PARENT, Window, Time);
  }
  const bool Sent = xcb_flush(C) > 0 && !xcb_connection_has_error(C);
  xcb_disconnect(C);
  return Sent;
}

void BringWindowToFront(QWidget* Window) {
  Window->setWindowState(Window->windowState() & ~Qt::WindowMinimized);
  Window->show();
  Window->raise();
  Window->activateWindow();
  if (QGuiApplication::platformName() == QLatin1String("xcb")) ActivateX11Window(Window->winId());
}
