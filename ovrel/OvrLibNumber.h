#pragma once
// The built-in classes "char", "int" and "float": methods of those values, conversions, and the
// functions and properties of their namespaces (int::parse, int::max, char::fromCode).

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass CharClass;
extern const TBuiltinClass IntClass;
extern const TBuiltinClass FloatClass;

}  // namespace Ovrel
