// The source checksum that proves a delta's source: two running sums, the second over the
// first, kept to 24 bits at the end.
#include "patch/patch_apply.h"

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

} // namespace

// Each running sum waits on the one before it, one byte after another. Four quarters of the
// buffer are summed side by side, which the processor overlaps, and joined afterwards; all of it
// modulo 2^32, so the result is that of the single pass.
uint32_t patch_checksum(const uint8_t* data, uint32_t size) {
    const uint32_t quarter = size / 4;
    const uint8_t* q0 = data;
    const uint8_t* q1 = q0 + quarter;
    const uint8_t* q2 = q1 + quarter;
    const uint8_t* q3 = q2 + quarter;
    Sums s0 = {0, 0}, s1 = {0, 0}, s2 = {0, 0}, s3 = {0, 0};
    for (uint32_t i = 0; i < quarter; i++) {
        s0.a += q0[i];
        s0.b += s0.a;
        s1.a += q1[i];
        s1.b += s1.a;
        s2.a += q2[i];
        s2.b += s2.a;
        s3.a += q3[i];
        s3.b += s3.a;
    }
    Sums total = joined(joined(joined(s0, s1, quarter), s2, quarter), s3, quarter);
    for (uint32_t i = 4 * quarter; i < size; i++) {
        total.a += data[i];
        total.b += total.a;
    }
    return total.b & 0xFFFFFFu;
}
