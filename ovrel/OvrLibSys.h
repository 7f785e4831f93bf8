#pragma once
// The built-in namespace "sys", whose functions are also called without "sys::": output, input
// and the script's environment through the host, whole-file reading and writing, the list of
// built-ins, and the HTML form of a script.

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass SysClass;

}  // namespace Ovrel
