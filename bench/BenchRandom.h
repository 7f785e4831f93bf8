#pragma once
// A small deterministic generator (xorshift64) for the benchmarks' generated texts, so that every
// run measures the same text.

#include <cstddef>
#include <cstdint>

class TBenchRandom {
public:
  explicit TBenchRandom(uint64_t Seed) : FState(Seed) {}
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 7;
    FState ^= FState << 17;
    return static_cast<uint32_t>(FState >> 32);
  }
  size_t Below(size_t N) { return Next() % N; }
  bool Chance(int Percent) { return static_cast<int>(Below(100)) < Percent; }
  template <size_t N> const char* Pick(const char* const (&Items)[N]) { return Items[Below(N)]; }

private:
  uint64_t FState;
};
