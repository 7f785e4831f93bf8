#pragma once
// The built-in namespace "json", on RapidJSON. JSON text is UTF-8, script strings are GBK:
// decoding converts every string (escapes and surrogate pairs included) to GBK, encoding
// converts GBK to UTF-8, both through GB18030, so a character that GBK lacks keeps GB18030's
// four-byte form and nothing is ever replaced. Objects become hashes (their members in the
// order written), arrays lists; integers that fit 64 bits become int, other numbers float.

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass JsonClass;

}  // namespace Ovrel
