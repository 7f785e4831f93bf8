#pragma once
// Which kind of script a file name stands for. The kernel (for a script and the files it
// includes), the editor and the interpreter programs share this one rule: a name whose extension
// is ".ov" (any letter case, blanks after it ignored) is a plain script; every other name, with
// another extension or none, is a server page. Header only, so the kernel library and the
// programs that load it use the very same code.

#include <string_view>

inline bool IsServerPageFile(std::string_view FileName) {
  const size_t Slash = FileName.find_last_of('/');
  const size_t Dot = FileName.find_last_of('.');
  if (Dot == std::string_view::npos || (Slash != std::string_view::npos && Dot < Slash)) return true;
  std::string_view Ext = FileName.substr(Dot);
  while (!Ext.empty() && static_cast<unsigned char>(Ext.back()) <= ' ') Ext.remove_suffix(1);
  if (Ext.size() != 3) return true;
  return !((Ext[1] == 'o' || Ext[1] == 'O') && (Ext[2] == 'v' || Ext[2] == 'V'));
}
