#pragma once
// The user's own settings of the program, kept between runs in Qt's settings store
// ($XDG_CONFIG_HOME/Ovrelpad/ovrelpad.conf). Every read sees what other running windows wrote
// last, and every write is on disk when it returns, so that windows in other processes share
// the settings.
//
// Tests point the store at a file of their own with SetFileName.

#include <string>
#include <string_view>
#include <vector>

class TSettings {
public:
  int ReadInteger(std::string_view key, int Default) const;
  void WriteInteger(std::string_view key, int Value);
  bool ReadBool(std::string_view key, bool Default) const;
  void WriteBool(std::string_view key, bool Value);
  // Bytes kept as they are (a window placement).
  std::string ReadBytes(std::string_view key) const;
  void WriteBytes(std::string_view key, std::string_view Value);
  // Paths in the file system's encoding.
  std::vector<std::string> ReadPaths(std::string_view key) const;
  void WritePaths(std::string_view key, const std::vector<std::string>& Value);

  // A file in place of the user's store; empty: the user's store again.
  static void SetFileName(std::string FileName);
};
