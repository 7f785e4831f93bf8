#pragma once
// A small deterministic generator (xorshift64) for the benchmarks' generated texts, so that every
// run measures the same text.

#include <cstddef>
#include <cstdint>

class TBenchRandom {
public:
  explicit TBenchRandom(uint64_t seed) : FState(seed) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return static_cast<uint32_t>(FState >> 32);
  }
  size_t Below(size_t n) { return Next() % n; }
  bool Chance(int percent) { return static_cast<int>(Below(100)) < percent; }
  template <size_t N> const char* Pick(const char* const (&items)[N]) { return items[Below(N)]; }

private:
  uint64_t FState;
};
