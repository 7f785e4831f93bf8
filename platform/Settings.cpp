/*
 * Reads and writes settings through a fresh QSettings object on each call. The object is opened on
 * the file set with SetFileName in INI format, or on the user's native store when no file is set.
 * Every write is synced before it returns. Keys are taken as Latin-1. A missing or unconvertible
 * value gives the caller's default, or an empty result.
 */
#include "Settings.h"

#include <QSettings>
#include <QStringList>
#include <memory>

#include "Controls.h"

namespace {

// A function-local static, so the chosen file is shared by every TSettings and starts empty, which
// selects the user's store.
std::string& StoreFile() {
  static std::string file;
  return file;
}

std::unique_ptr<QSettings> OpenStore() {
  // Nothing is cached between calls, so each call sees the store as it is on disk at that moment.
  if (!StoreFile().empty()) return std::make_unique<QSettings>(PathToQString(StoreFile()), QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ovrelpad"), QStringLiteral("ovrelpad"));
}

// Latin-1 maps each byte to one character, so a key becomes the same characters without any
// decoding step.
QString KeyOf(std::string_view key) { return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size())); }

void Write(std::string_view key, const QVariant& Value) {
  auto store = OpenStore();
  store->setValue(KeyOf(key), Value);
  store->sync();
}

}  // namespace

void TSettings::SetFileName(std::string FileName) { StoreFile() = std::move(FileName); }

int TSettings::ReadInteger(std::string_view key, int Default) const {
  bool ok = false;
  // ok is false both for a missing key and for a stored text that is not a number, such as "abc";
  // either way Default is returned.
  int value = OpenStore()->value(KeyOf(key)).toInt(&ok);
  return ok ? value : Default;
}

void TSettings::WriteInteger(std::string_view key, int Value) { Write(key, Value); }

bool TSettings::ReadBool(std::string_view key, bool Default) const {
  QVariant value = OpenStore()->value(KeyOf(key));
  // Only an absent key gives an invalid QVariant; any stored value, even one that is not a
  // boolean, goes through toBool.
  return value.isValid() ? value.toBool() : Default;
}

void TSettings::WriteBool(std::string_view key, bool Value) { Write(key, Value); }

std::string TSettings::ReadBytes(std::string_view key) const {
  // A missing key gives an empty QByteArray, so the result is an empty string.
  QByteArray value = OpenStore()->value(KeyOf(key)).toByteArray();
  return std::string(value.constData(), static_cast<size_t>(value.size()));
}

void TSettings::WriteBytes(std::string_view key, std::string_view Value) {
  Write(key, QByteArray(Value.data(), static_cast<qsizetype>(Value.size())));
}

std::vector<std::string> TSettings::ReadPaths(std::string_view key) const {
  std::vector<std::string> paths;
  // A missing key gives an empty list, so the result is empty.
  for (const QString& path : OpenStore()->value(KeyOf(key)).toStringList()) paths.push_back(QStringToPath(path));
  return paths;
}

void TSettings::WritePaths(std::string_view key, const std::vector<std::string>& Value) {
  QStringList paths;
  for (const std::string& path : Value) paths << PathToQString(path);
  Write(key, paths);
}
