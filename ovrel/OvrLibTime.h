#pragma once
// The built-in class "time": the current time, making and taking apart date-times, and the HTTP
// date form ("Fri, 05 Jan 2007 13:45:09 GMT") both ways, by the very routines the binding uses.

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass TimeClass;

}  // namespace Ovrel
