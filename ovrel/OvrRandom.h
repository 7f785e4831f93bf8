#pragma once
// The random numbers of math::random: xoshiro256** seeded through splitmix64. Each engine owns
// one generator, so engines never share a sequence and math::seed makes a run repeatable.

#include <cstdint>

namespace Ovrel {

class TRandom {
public:
  explicit TRandom(uint64_t seed = 0) { SetSeed(seed); }

  void SetSeed(uint64_t seed) {
    for (uint64_t& word : FState) word = SplitMix(seed);
  }

  uint64_t Next() {
    uint64_t result = Rotate(FState[1] * 5, 7) * 9;
    uint64_t t = FState[1] << 17;
    FState[2] ^= FState[0];
    FState[3] ^= FState[1];
    FState[1] ^= FState[2];
    FState[0] ^= FState[3];
    FState[2] ^= t;
    FState[3] = Rotate(FState[3], 45);
    return result;
  }

  // A float in [0, 1) with 53 random bits.
  double NextFloat() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

  // An integer in [0, range) without bias; range 0 stands for the whole 64-bit range.
  uint64_t NextBelow(uint64_t range) {
    if (range == 0) return Next();
    uint64_t limit = (0 - range) % range;  // values below it would favour small results
    for (;;) {
      uint64_t value = Next();
      if (value >= limit) return value % range;
    }
  }

private:
  static uint64_t Rotate(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  uint64_t FState[4];
};

}  // namespace Ovrel
