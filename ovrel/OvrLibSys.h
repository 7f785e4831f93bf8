#pragma once
// The built-in namespace "sys", whose functions are also called without "sys::": output, input
// and the script's arguments through the host, standard error, whole-file reading and writing,
// folders, environment variables, the list of built-ins, and the HTML form of a script. Paths
// and names are the file system's own bytes (UTF-8 on Linux), taken and given as they are.

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass SysClass;

}  // namespace Ovrel
