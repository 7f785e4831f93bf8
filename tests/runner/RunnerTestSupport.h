#pragma once
// What the interpreter programs' tests share: a folder of their own for the scripts they write,
// and the paths of the programs under test.

#include <string>
#include <string_view>

// The built console interpreter and the kernel library beside it.
std::string ConsoleProgram();
std::string KernelLibrary();

// A fresh folder, removed with everything in it when the object goes.
class TScratchDir {
public:
  TScratchDir();
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  const std::string& Path() const { return FPath; }
  // Writes bytes as the file Name in the folder (sub-folders are made); answers its full path.
  std::string WriteFile(std::string_view Name, std::string_view bytes) const;

private:
  std::string FPath;
};
