#pragma once
// The built-in class "string": methods of string values. Strings are GBK bytes; lengths and
// positions count bytes from 0, and the letter-case methods leave double-byte characters alone.
// The char... methods count characters instead (OvrGbk.h says what a character is).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OvrLib.h"
#include "OvrValue.h"

namespace Ovrel {

extern const TBuiltinClass StringClass;

class TCall;

// Text as an integer in base: digits of the base (2 to 36) with an optional sign, nothing else.
// Raises ValueError for a base outside 2 to 36 and ConvertError for a text that is no such number.
int64_t ParseInBase(const TCall& call, std::string_view Text, int64_t base);

// Adds the lines of the text to list as strings: a line ends at CR LF, LF or CR, and a line
// break at the very end makes no empty last line.
void AddLines(const TCall& call, const TValue& list, std::string_view Text);

// The "%" directives of string.format: Pattern filled with the call's arguments from first on.
std::string FormatValues(const TCall& call, std::string_view pattern, int first);

}  // namespace Ovrel
