#include "Controls.h"

#include <QFile>

#include "CodePage.h"

QString AnsiToQString(std::string_view ansi) {
  std::string utf8;
  size_t bad = 0;
  QString result;
  // Decode piece by piece, so that one bad byte costs only itself.
  while (!TryAnsiToUtf8(ansi, utf8, &bad)) {
    if (!TryAnsiToUtf8(ansi.substr(0, bad), utf8)) utf8.clear();
    result += QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    result += QChar(0xFFFD);
    ansi.remove_prefix(bad + 1);
  }
  return result + QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string QStringToAnsi(const QString& Text) {
  QByteArray utf8 = Text.toUtf8();
  std::string ansi;
  // Qt's UTF-8 is always valid, so this cannot fail; an empty text is the safe answer if it did.
  if (!TryUtf8ToAnsi(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), ansi))
    ansi.clear();
  return ansi;
}

QString PathToQString(std::string_view path) {
  return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string QStringToPath(const QString& path) {
  QByteArray bytes = QFile::encodeName(path);
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

std::string PathToAnsi(std::string_view path) { return QStringToAnsi(PathToQString(path)); }
