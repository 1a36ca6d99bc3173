// The sample game's random numbers: splitmix64 over a 64-bit state, with integer-only helpers,
// so that the same seed gives the same bytes with every compiler and standard library.
#pragma once
#include <cstdint>

struct Rng {
    uint64_t state;
};

inline uint64_t rng_next(Rng& rng) {
    uint64_t z = (rng.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A generator of its own for one part of the content, so that parts do not disturb each other.
inline Rng rng_derive(uint64_t seed, uint64_t part) {
    Rng rng = {seed ^ (part * 0xD1B54A32D192ED03ull)};
    rng_next(rng);
    return rng;
}

// 0 .. n - 1 (0 when n is 0).
inline uint32_t rng_below(Rng& rng, uint32_t n) {
    return static_cast<uint32_t>(((rng_next(rng) >> 32) * n) >> 32);
}

// lo .. hi, both included.
inline int32_t rng_range(Rng& rng, int32_t lo, int32_t hi) {
    return lo + static_cast<int32_t>(rng_below(rng, static_cast<uint32_t>(hi - lo) + 1));
}

inline bool rng_chance(Rng& rng, uint32_t percent) { return rng_below(rng, 100) < percent; }

// 0 .. n - 1 with small values far more likely, the way common words are.
inline uint32_t rng_skewed(Rng& rng, uint32_t n) { return rng_below(rng, rng_below(rng, n) + 1); }
