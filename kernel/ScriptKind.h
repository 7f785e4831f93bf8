#pragma once
// Which kind of script a file name stands for. The kernel (for a script and the files it
// includes), the editor and the interpreter programs share this one rule: a name whose extension
// is ".ov" (any letter case, blanks after it ignored) is a plain script; every other name, with
// another extension or none, is a server page. Header only, so the kernel library and the
// programs that load it use the very same code.

#include <string_view>

inline bool IsServerPageFile(std::string_view FileName) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return true;
  std::string_view ext = FileName.substr(dot);
  while (!ext.empty() && static_cast<unsigned char>(ext.back()) <= ' ') ext.remove_suffix(1);
  if (ext.size() != 3) return true;
  return !((ext[1] == 'o' || ext[1] == 'O') && (ext[2] == 'v' || ext[2] == 'V'));
}
