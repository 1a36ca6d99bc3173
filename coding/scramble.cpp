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

// Long runs of whole blocks go GROUP bytes or so at a time through two tables made once per
// call: for each byte of a group of whole blocks, where it comes from (scramble) or goes to
// (unscramble) in the group, and what its key-stream value adds to the group's first. Byte by
// byte that is one load, one add, one XOR and one store, with no block loop, whatever the
// block size; the tables only pay off on runs of several groups.
constexpr uint32_t GROUP = 2048;
constexpr uint32_t TABLE = GROUP; // a group: as many whole blocks as fit GROUP bytes

struct GroupTables {
    uint16_t place[TABLE];
    uint8_t added[TABLE];
    uint32_t size;   // bytes in a group
    uint8_t advance; // key-stream value from one group's start to the next
};

void make_group_tables(GroupTables* t, uint32_t n, uint8_t step) {
    const uint32_t blocks = GROUP / n > 0 ? GROUP / n : 1;
    const uint32_t h = (n + 1) / 2;
    t->size = blocks * n;
    for (uint32_t b = 0; b < blocks; b++) {
        for (uint32_t j = 0; j < n; j++) {
            // Position j of the scrambled block: the first h from the block's end in steps of
            // two, the rest from one before it; its key value is j steps past the block's.
            uint32_t from = j < h ? n - 1 - 2 * j : n - 2 - 2 * (j - h);
            t->place[b * n + j] = static_cast<uint16_t>(b * n + from);
            t->added[b * n + j] = static_cast<uint8_t>((b * 2 * h + j) * step);
        }
    }
    t->advance = static_cast<uint8_t>(blocks * 2 * h * step);
}

// The block function is a template argument rather than a pointer, so that it is expanded
// into the loop: with blocks of a few bytes a call per block would cost more than the block.
// In place, each group or block is first copied aside (it is at most SCRAMBLE_IN_PLACE_BLOCK
// bytes, still in the cache) and re-ordered from the copy; past the last block there is then
// nothing to move.
template <void (*transform)(const uint8_t*, uint8_t*, uint32_t, uint8_t, uint8_t), bool forward>
void run(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key) {
    static_assert(GROUP <= SCRAMBLE_IN_PLACE_BLOCK);
    const bool in_place = in == out;
    uint8_t aside[SCRAMBLE_IN_PLACE_BLOCK];
    uint64_t p = 0;
    // Larger blocks have no room aside: such a call leaves the buffer as it is (see the header).
    if (in_place && key->block > SCRAMBLE_IN_PLACE_BLOCK) return;
    // A block size of 0 has no layout; such a key leaves the buffer as it is rather than
    // dividing by zero.
    if (key->block != 0) {
        uint32_t r = length % key->block;
        if (r >= key->block >> 2) r = 0;
        // Sizes are taken wide: the region is negative when the remainder exceeds the even length.
        int64_t region = static_cast<int64_t>(length & ~1u) - r;
        int64_t limit = key->limit == -1 ? static_cast<int64_t>(length) : key->limit;
        uint8_t k = key->key;
        // Whole groups, each inside the region and beginning before the limit (so all its
        // blocks do).
        const int64_t groups_end = region < limit + GROUP ? region : limit + GROUP;
        if (key->block <= GROUP && groups_end >= 4 * static_cast<int64_t>(GROUP)) {
            GroupTables t;
            make_group_tables(&t, key->block, key->step);
            while (static_cast<int64_t>(p + t.size) <= region && static_cast<int64_t>(p) < limit &&
                   static_cast<int64_t>(p + t.size - key->block) < limit) {
                const uint8_t* a = in + p;
                uint8_t* c = out + p;
                if (in_place) a = static_cast<const uint8_t*>(std::memcpy(aside, a, t.size));
                for (uint32_t q = 0; q < t.size; q++) {
                    const auto value = static_cast<uint8_t>(k + t.added[q]);
                    if constexpr (forward)
                        c[q] = a[t.place[q]] ^ value;
                    else
                        c[t.place[q]] = a[q] ^ value;
                }
                p += t.size;
                k = static_cast<uint8_t>(k + t.advance);
            }
        }
        while (static_cast<int64_t>(p) < region && static_cast<int64_t>(p) < limit) {
            uint64_t n = static_cast<uint64_t>(region) - p;
            if (n > key->block) n = key->block;
            const uint8_t* a = in + p;
            if (in_place) a = static_cast<const uint8_t*>(std::memcpy(aside, a, n));
            transform(a, out + p, static_cast<uint32_t>(n), k, key->step);
            p += n;
            // The key stream runs on by 2h values: one is skipped after an odd block.
            k = static_cast<uint8_t>(k + 2 * ((n + 1) / 2) * key->step);
        }
    }
    if (p < length && !in_place) std::memcpy(out + p, in + p, length - p);
}

} // namespace

void scramble(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key) {
    run<scramble_block, true>(in, out, length, key);
}

void unscramble(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key) {
    run<unscramble_block, false>(in, out, length, key);
}
