#pragma once
// Small text routines of the utility units and the lexer. Texts are byte strings in the ANSI
// code page (GBK); none of the routines allocates beyond its results.

#include <bitset>
#include <string>
#include <string_view>

// A set of 8-bit character codes.
using TCharSet = std::bitset<256>;

// The set of the characters of chars.
TCharSet CharSetOf(std::string_view chars);

// True when p is not empty and every character of it, up to its terminating zero, is in chars.
bool ConsistsOf(const char* p, const TCharSet& chars);

// The 1-based position of the first Sub in S, 0 when there is none. Both texts end at their
// first zero byte; a match that would begin on the second byte of a double-byte character is
// passed over, and an empty S or Sub never matches.
size_t AnsiPos(std::string_view Sub, std::string_view S);

// The part of S behind the first Sub; empty when Sub does not occur.
std::string StrAfter(std::string_view S, std::string_view Sub);

// The part of S before the first Sub, and in right the part behind it; both empty when Sub does
// not occur.
std::string SplitAt(std::string_view S, std::string_view Sub, std::string& right);

// C with A to Z turned into a to z; every other byte, 128 and above included, unchanged.
constexpr char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
