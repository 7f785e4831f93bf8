#pragma once
// The Windows services that need the user interface: message boxes and the clipboard's text.
//
// Message boxes are modal Qt boxes with the buttons, icons and result numbers of the Windows
// message box. Tests answer them through SetMessageBoxHook instead of a person; without a display
// (the offscreen or minimal platform) a box is written to standard error and answers as if its
// first button were pressed, so that no program ever waits for an invisible box.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Buttons (the low four bits of the flags).
constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x02;
constexpr uint32_t MB_YESNOCANCEL = 0x03;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_RETRYCANCEL = 0x05;
// Icons (bits 4 to 7).
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
// The default button (bits 8 to 11).
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;

// Results: the button that closed the box; 0 when no box could be shown.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal box over all of the program's windows. Text and caption are GBK. owner is a
// native window id (the application's hidden window); the box is placed over the active window.
int MessageBox(uintptr_t owner, std::string_view Text, std::string_view caption, uint32_t flags);

// Answers message boxes in place of a person: it gets the text, the caption (both GBK) and the
// flags, and returns the button. An empty hook restores the real boxes.
using TMessageBoxHook = std::function<int(const std::string& Text, const std::string& caption, uint32_t flags)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// True when boxes and dialogs can be shown to a person: a real display, not a test platform.
bool HasDisplay();

// Opens a document with the desktop's program for its kind (Qt's desktop services); false when
// the desktop has none or there is no desktop.
bool DesktopOpen(const std::string& Document);

// The clipboard's plain text. Texts are GBK; GB18030 holds every character, so nothing is lost.
bool ClipboardHasText();
std::string ClipboardText();
void SetClipboardText(std::string_view ansi);
// Plain text (GBK) together with the same content as HTML (UTF-8) for programs that take it.
void SetClipboardTextAndHtml(std::string_view ansi, std::string_view htmlUtf8);
