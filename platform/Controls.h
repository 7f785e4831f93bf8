#pragma once
// Small types shared by the form framework's layers: event handler types, shortcuts, cursors and
// the conversion of the system's GBK texts to and from the texts that Qt shows.

#include <QKeyCombination>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Classes.h"

// A handler that takes the component that raised the event.
using TNotifyEvent = std::function<void(TComponent* Sender)>;
// Files dropped on a window or control: their paths, in the file system's encoding.
using TDropFilesEvent = std::function<void(TComponent* Sender, const std::vector<std::string>& files)>;

// A key with its modifiers, as a Qt key combination number (Qt::CTRL | Qt::Key_S); 0 is none.
using TShortCut = int;
constexpr TShortCut scNone = 0;
constexpr TShortCut ShortCut(Qt::Key key, Qt::KeyboardModifiers shift = Qt::NoModifier) {
  return QKeyCombination(shift, key).toCombined();
}

// Cursor numbers of the form framework; the busy cursor is the system's wait cursor.
using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crHourGlass = -11;

// GBK bytes as Qt text. A text that is not valid GBK is shown with each bad byte as U+FFFD, so
// that a message always reaches the user; nothing is written back from what is shown.
QString AnsiToQString(std::string_view ansi);
// Qt text as GBK bytes (GB18030 holds every character, so nothing is lost).
std::string QStringToAnsi(const QString& Text);
// A file-system path (bytes in the file system's encoding) as Qt text and back.
QString PathToQString(std::string_view path);
std::string QStringToPath(const QString& path);
// A path as a GBK text, for captions and messages.
std::string PathToAnsi(std::string_view path);
