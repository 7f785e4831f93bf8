#pragma once
// A script or server page as HTML, coloured exactly as the editor colours it: the text is cut
// into lines where the editor cuts it (at CR, LF or CR LF) and every line is scanned by the
// editor's own lexer (TSynOvrel) with the kernel's keyword list. Each token stands in a span
// whose inline style gives the colour and weight of its attribute; tokens whose attribute sets
// neither (identifiers, blanks, other bytes) stand bare. Bytes behind a zero byte, which the
// editor leaves unstyled, stay bare too.
//
// Output line i is input line i, and the line ends are copied as they stand, so removing the
// tags and decoding the five entities (&amp; &lt; &gt; &quot; &#0;) gives back the input exactly.
// A zero byte becomes &#0;, so the answer holds no zero byte that would end it early.

#include <string>
#include <string_view>

namespace Ovrel {

std::string ScriptToHtml(std::string_view Text, bool pageMode);

}  // namespace Ovrel
