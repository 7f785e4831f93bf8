#include "Controls.h"

#include <QFile>

#include "CodePage.h"

QString AnsiToQString(std::string_view Ansi) {
  std::string Utf8;
  size_t Bad = 0;
  QString Result;
  // Decode piece by piece, so that one bad byte costs only itself.
  while (!TryAnsiToUtf8(Ansi, Utf8, &Bad)) {
    if (!TryAnsiToUtf8(Ansi.substr(0, Bad), Utf8)) Utf8.clear();
    Result += QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
    Result += QChar(0xFFFD);
    Ansi.remove_prefix(Bad + 1);
  }
  return Result + QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
}

std::string QStringToAnsi(const QString& Text) {
  QByteArray Utf8 = Text.toUtf8();
  std::string Ansi;
  // Qt's UTF-8 is always valid, so this cannot fail; an empty text is the safe answer if it did.
  if (!TryUtf8ToAnsi(std::string_view(Utf8.constData(), static_cast<size_t>(Utf8.size())), Ansi))
    Ansi.clear();
  return Ansi;
}

QString PathToQString(std::string_view Path) {
  return QFile::decodeName(QByteArray(Path.data(), static_cast<qsizetype>(Path.size())));
}

std::string QStringToPath(const QString& Path) {
  QByteArray Bytes = QFile::encodeName(Path);
  return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

std::string PathToAnsi(std::string_view Path) { return QStringToAnsi(PathToQString(Path)); }
