#pragma once
// The built-in classes "list" and "hash": methods of list and hash values. Lists and hashes are
// changed in place; a hash keeps its keys in the order they were first set.

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass ListClass;
extern const TBuiltinClass HashClass;

}  // namespace Ovrel
