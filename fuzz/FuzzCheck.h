#pragma once
// What a fuzz target does when a property fails: it says which, shows the bytes involved, and
// aborts, so that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

inline void ShowBytes(const char* Label, std::string_view Bytes) {
  std::fprintf(stderr, "%s (%zu bytes): \"", Label, Bytes.size());
  for (unsigned char c : Bytes.substr(0, 400)) {
    if (c >= 32 && c < 127 && c != '"' && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02X", c);
  }
  std::fprintf(stderr, "%s\"\n", Bytes.size() > 400 ? "..." : "");
}

[[noreturn]] inline void Fail(const char* Property) {
  std::fprintf(stderr, "property failed: %s\n", Property);
  std::abort();
}

inline void Require(bool Holds, const char* Property) {
  if (!Holds) Fail(Property);
}
