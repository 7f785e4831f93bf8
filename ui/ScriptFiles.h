#pragma once
// Which kind of script a file name stands for. The editor, the interpreter programs and the
// tests share this one rule: a name whose extension is ".ov" (any letter case, blanks around it
// ignored) is a plain script; every other name, with another extension or none, is a server page.

#include <string_view>

#include "SysUtils.h"

inline bool IsServerPageFile(std::string_view FileName) {
  return LowerCase(Trim(ExtractFileExt(FileName))) != ".ov";
}
