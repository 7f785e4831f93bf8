#pragma once
// The built-in namespace "regex": test, match, find, replace and split by a regular expression
// (OvrRegex.h says how patterns and texts are matched).

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass RegexClass;

}  // namespace Ovrel
