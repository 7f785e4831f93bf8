#pragma once
// Text comparison under the user's collation locale (LC_COLLATE of the environment, read at the
// first comparison). GBK texts are compared by their characters, not their bytes; a text that
// is not valid GBK falls back to a byte comparison so that every pair still has an order.

#include <string_view>

// Case-sensitive comparison: negative, zero or positive.
int AnsiCompareStr(std::string_view S1, std::string_view S2);
// Comparison without regard to letter case.
int AnsiCompareText(std::string_view S1, std::string_view S2);
