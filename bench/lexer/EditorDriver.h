#pragma once
// The editor's side of the lexer benchmark, kept in a unit of its own that knows only the
// highlighter base, as the editor adapter does: every call goes through the base's virtuals.

#include <cstdint>
#include <string>
#include <vector>

#include "SynEditHighlighter.h"

// Scans lines from line 0 as the editor does: range in (ClearRange for line 0, else the range
// stored for the line before), one ScanLine per line with each token's start, length and
// attribute read, range stored per line in stored. Adds the number of tokens read to
// tokenCount; answers a checksum of what it read.
uint64_t ScanLikeEditor(TSynCustomHighlighter& highlighter, const std::vector<std::string>& lines,
                        std::vector<TSynRange>& stored, uint64_t& tokenCount);

// The same through the token-by-token operations (StartLine, AtLineEnd, TokenStart,
// TokenLength, TokenAttribute, NextToken): five virtual calls per token.
uint64_t ScanTokenByToken(TSynCustomHighlighter& highlighter, const std::vector<std::string>& lines,
                          std::vector<TSynRange>& stored, uint64_t& tokenCount);
