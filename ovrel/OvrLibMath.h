#pragma once
// The built-in namespace "math": numbers, rounding, powers, angles and the engine's random
// numbers.

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass MathClass;

}  // namespace Ovrel
