// The block scrambler. Both directions lay the buffer out the same way (region, blocks, tail)
// and differ only in which side of the byte order is read and which is written.
#include "coding/scramble.h"

#include <cstring>

namespace {

// scramble: c[j] = a[n-1-2j] for the first half (h bytes), c[h+i] = a[n-2-2i] for the second
// (l bytes), each XORed with the key stream indexed by the position in c.
void scramble_block(const uint8_t* a, uint8_t* c, uint32_t n, uint8_t k, uint8_t step) {
    uint32_t h = (n + 1) / 2;
    uint8_t value = k;
    for (uint32_t j = 0; j < h; j++, value = static_cast<uint8_t>(value + step))
        c[j] = a[n - 1 - 2 * j] ^ value;
    for (uint32_t i = 0; h + i < n; i++, value = static_cast<uint8_t>(value + step))
        c[h + i] = a[n - 2 - 2 * i] ^ value;
}

void unscramble_block(const uint8_t* c, uint8_t* a, uint32_t n, uint8_t k, uint8_t step) {
    uint32_t h = (n + 1) / 2;
    uint8_t value = k;
    for (uint32_t j = 0; j < h; j++, value = static_cast<uint8_t>(value + step))
        a[n - 1 - 2 * j] = c[j] ^ value;
    for (uint32_t i = 0; h + i < n; i++, value = static_cast<uint8_t>(value + step))
        a[n - 2 - 2 * i] = c[h + i] ^ value;
}

// The block function is a template argument rather than a pointer, so that it is expanded
// into the loop: with blocks of a few bytes a call per block would cost more than the block.
template <void (*transform)(const uint8_t*, uint8_t*, uint32_t, uint8_t, uint8_t)>
void run(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key) {
    uint64_t p = 0;
    // A block size of 0 has no layout; such a key leaves the buffer as it is rather than
    // dividing by zero.
    if (key->block != 0) {
        uint32_t r = length % key->block;
        if (r >= key->block >> 2) r = 0;
        // Sizes are taken wide: the region is negative when the remainder exceeds the even length.
        int64_t region = static_cast<int64_t>(length & ~1u) - r;
        int64_t limit = key->limit == -1 ? static_cast<int64_t>(length) : key->limit;
        uint8_t k = key->key;
        while (static_cast<int64_t>(p) < region && static_cast<int64_t>(p) < limit) {
            uint64_t n = static_cast<uint64_t>(region) - p;
            if (n > key->block) n = key->block;
            transform(in + p, out + p, static_cast<uint32_t>(n), k, key->step);
            p += n;
            // The key stream runs on by 2h values: one is skipped after an odd block.
            k = static_cast<uint8_t>(k + 2 * ((n + 1) / 2) * key->step);
        }
    }
    if (p < length) std::memcpy(out + p, in + p, length - p);
}

} // namespace

void scramble(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key) {
    run<scramble_block>(in, out, length, key);
}

void unscramble(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key) {
    run<unscramble_block>(in, out, length, key);
}
