#pragma once
// The list of built-ins as sys::builtins().content() answers it: ZML, in the GBK code page of
// every kernel text. The root line, one node per class whose value is the class's name, and
// under it one node per member whose value is the member's signature, each with the attribute
// "description":
//
//   builtins=ovrel
//     class=string
//       .description=...
//       member=int length()
//         .description=...
//
// Values are escaped so that the ZML reader gives back every byte: backslash, CR and LF become
// \\, \r and \n, and a value that ends in a blank, a control byte or ";" gets a ";" behind it.

#include <string>
#include <string_view>

#include "OvrLib.h"

namespace Ovrel {

extern const TBuiltinClass BuiltinsClass;

// Value escaped for a ZML value part.
std::string ZmlValue(std::string_view Value);
// The whole list; raises EOvrError when a description cannot be written in GBK.
std::string BuiltinsZml();

}  // namespace Ovrel
