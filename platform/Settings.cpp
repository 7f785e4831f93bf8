#include "Settings.h"

#include <QSettings>
#include <QStringList>
#include <memory>

#include "Controls.h"

namespace {

std::string& StoreFile() {
  static std::string File;
  return File;
}

std::unique_ptr<QSettings> OpenStore() {
  if (!StoreFile().empty()) return std::make_unique<QSettings>(PathToQString(StoreFile()), QSettings::IniFormat);
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Ovrelpad"), QStringLiteral("ovrelpad"));
}

QString KeyOf(std::string_view Key) { return QString::fromLatin1(Key.data(), static_cast<qsizetype>(Key.size())); }

void Write(std::string_view Key, const QVariant& Value) {
  auto Store = OpenStore();
  Store->setValue(KeyOf(Key), Value);
  Store->sync();
}

}  // namespace

void TSettings::SetFileName(std::string FileName) { StoreFile() = std::move(FileName); }

int TSettings::ReadInteger(std::string_view Key, int Default) const {
  bool Ok = false;
  int Value = OpenStore()->value(KeyOf(Key)).toInt(&Ok);
  return Ok ? Value : Default;
}

void TSettings::WriteInteger(std::string_view Key, int Value) { Write(Key, Value); }

bool TSettings::ReadBool(std::string_view Key, bool Default) const {
  QVariant Value = OpenStore()->value(KeyOf(Key));
  return Value.isValid() ? Value.toBool() : Default;
}

void TSettings::WriteBool(std::string_view Key, bool Value) { Write(Key, Value); }

std::string TSettings::ReadBytes(std::string_view Key) const {
  QByteArray Value = OpenStore()->value(KeyOf(Key)).toByteArray();
  return std::string(Value.constData(), static_cast<size_t>(Value.size()));
}

void TSettings::WriteBytes(std::string_view Key, std::string_view Value) {
  Write(Key, QByteArray(Value.data(), static_cast<qsizetype>(Value.size())));
}

std::vector<std::string> TSettings::ReadPaths(std::string_view Key) const {
  std::vector<std::string> Paths;
  for (const QString& Path : OpenStore()->value(KeyOf(Key)).toStringList()) Paths.push_back(QStringToPath(Path));
  return Paths;
}

void TSettings::WritePaths(std::string_view Key, const std::vector<std::string>& Value) {
  QStringList Paths;
  for (const std::string& Path : Value) Paths << PathToQString(Path);
  Write(Key, Paths);
}
