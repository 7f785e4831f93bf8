#pragma once
// Text comparison under the user's collation locale (LC_COLLATE of the environment, read at the
// first comparison). GBK texts are compared by their characters, not their bytes; a byte that
// belongs to no GBK character compares as a character of its own, which no real character
// equals, so that all texts, valid or not, share one consistent order.

#include <string_view>

// Case-sensitive comparison: negative, zero or positive.
int AnsiCompareStr(std::string_view s1, std::string_view s2);
// Comparison without regard to letter case.
int AnsiCompareText(std::string_view s1, std::string_view s2);
