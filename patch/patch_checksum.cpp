// The source checksum that proves a delta's source: two running sums, the second over the
// first, kept to 24 bits at the end.
#include "patch/patch_apply.h"

#include <cstddef>

namespace {

// The two sums over size bytes, from zero.
struct Sums {
    uint32_t a;
    uint32_t b;
};

// The sums of a run of bytes followed by a run of `length` bytes whose own sums are `next`: the
// second sum of the later run gains the first sum of the earlier one once per byte.
Sums joined(Sums earlier, Sums next, uint32_t length) {
    return Sums{.a = earlier.a + next.a, .b = earlier.b + length * earlier.a + next.b};
}

constexpr uint32_t LANES = 16;

} // namespace

// Each running sum waits on the one before it, one byte after another. So the bytes are dealt
// round to LANES lanes, each with its own pair of sums, which the compiler can keep side by side
// in vector registers. Over a whole number of rounds T, byte i = j + LANES * t sits in lane j;
// the single pass's second sum weighs it by (LANES * T - i) = LANES * (T - t) - j, and lane j's
// own second sum weighs it by (T - t), so the pass's second sum is the sum over the lanes of
// LANES * b_j - j * a_j. All of it is modulo 2^32, so the result is that of the single pass.
uint32_t patch_checksum(const uint8_t* data, uint32_t size) {
    uint32_t a[LANES] = {};
    uint32_t b[LANES] = {};
    const uint32_t rounds = size / LANES;
    for (uint32_t t = 0; t < rounds; t++) {
        const uint8_t* p = data + size_t{LANES} * t;
        for (uint32_t j = 0; j < LANES; j++) {
            a[j] += p[j];
            b[j] += a[j];
        }
    }
    Sums total = {0, 0};
    for (uint32_t j = 0; j < LANES; j++) {
        total.a += a[j];
        total.b += LANES * b[j] - j * a[j];
    }
    Sums rest = {0, 0};
    for (uint32_t i = LANES * rounds; i < size; i++) {
        rest.a += data[i];
        rest.b += rest.a;
    }
    return joined(total, rest, size - LANES * rounds).b & 0xFFFFFFu;
}
