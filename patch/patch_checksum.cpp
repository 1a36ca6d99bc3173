// The source checksum that proves a delta's source: two running sums, the second over the
// first, kept to 24 bits at the end.
#include "patch/patch_apply.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

} // namespace

#if defined(__SSE2__)
// Where SSE2 is at hand (every x86-64 processor) a run of 32 bytes x_0..x_31 is taken at once:
// the first sum gains their total (PSADBW), and the second gains 32 times the first sum before
// the run plus the sum of (32 - j) * x_j (PMADDWD on the bytes widened to 16 bits), which is
// what the 32 steps of the single pass add. The sums are held in 32-bit lanes whose totals are
// the sums, so multiplying by 32 and adding may go lane by lane; the first sums before each run
// are gathered on their own and multiplied once at the end, and the weighted sums go to two
// accumulators, so that no run waits on the one before it for more than one addition. All of it
// is modulo 2^32, so the result is that of the single pass.
constexpr uint32_t RUN = 32;

uint32_t patch_checksum(const uint8_t* data, uint32_t size) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights[4] = {
        _mm_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25),
        _mm_setr_epi16(24, 23, 22, 21, 20, 19, 18, 17),
        _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9),
        _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1),
    };
    __m128i a = zero;      // first sum
    __m128i before = zero; // first sums before each run, added up
    __m128i even = zero;   // weighted sums of bytes 0..7 and 16..23 of each run
    __m128i odd = zero;    // and of bytes 8..15 and 24..31
    const uint32_t runs = size / RUN;
    for (uint32_t t = 0; t < runs; t++) {
        const uint8_t* p = data + size_t{RUN} * t;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        before = _mm_add_epi32(before, a);
        even = _mm_add_epi32(even, _mm_madd_epi16(_mm_unpacklo_epi8(x, zero), weights[0]));
        odd = _mm_add_epi32(odd, _mm_madd_epi16(_mm_unpackhi_epi8(x, zero), weights[1]));
        even = _mm_add_epi32(even, _mm_madd_epi16(_mm_unpacklo_epi8(y, zero), weights[2]));
        odd = _mm_add_epi32(odd, _mm_madd_epi16(_mm_unpackhi_epi8(y, zero), weights[3]));
        a = _mm_add_epi32(a, _mm_add_epi32(_mm_sad_epu8(x, zero), _mm_sad_epu8(y, zero)));
    }
    const __m128i b = _mm_add_epi32(_mm_add_epi32(even, odd), _mm_slli_epi32(before, 5));
    alignas(16) uint32_t a_lanes[4];
    alignas(16) uint32_t b_lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(a_lanes), a);
    _mm_store_si128(reinterpret_cast<__m128i*>(b_lanes), b);
    const Sums total = {a_lanes[0] + a_lanes[1] + a_lanes[2] + a_lanes[3],
                        b_lanes[0] + b_lanes[1] + b_lanes[2] + b_lanes[3]};
    const uint32_t done = RUN * runs;
#else
constexpr uint32_t LANES = 16;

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
    const uint32_t done = LANES * rounds;
#endif
    Sums rest = {0, 0};
    for (uint32_t i = done; i < size; i++) {
        rest.a += data[i];
        rest.b += rest.a;
    }
    return joined(total, rest, size - done).b & 0xFFFFFFu;
}
