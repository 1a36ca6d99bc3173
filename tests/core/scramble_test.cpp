// The block scrambler: the layouts worked out by hand (region, blocks, tail, limit, key stream),
// and scramble and unscramble undoing each other for every length, block size and kind of limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "coding/scramble.h"
#include "tools/shared/bytes.h"

namespace {

constexpr uint8_t K = 0xC5; // key
constexpr uint8_t S = 0x3B; // step

Bytes plain_of(uint32_t length) {
    Bytes b(length);
    for (uint32_t i = 0; i < length; i++)
        b[i] = uint8_t(i * 37 + 11);
    return b;
}

// One byte of the scrambled form: the plain byte at `from` XOR the key stream value
// key + offset * step, or, with offset COPIED, the plain byte at `from` as it is.
constexpr int COPIED = -1;
struct Expected {
    uint32_t from;
    int offset;
};

TEST(Scramble, LayoutsWorkedByHand) {
    struct Case {
        const char* what;
        uint32_t length, block;
        int32_t limit;
        std::vector<Expected> bytes;
    };
    // clang-format off
    const Case cases[] = {
        {"length 0", 0, 8, -1, {}},
        {"length 1: no region", 1, 8, -1, {{0, COPIED}}},
        {"block 2 on a pair", 2, 2, -1, {{1, 0}, {0, 1}}},
        {"exactly one block of 5 is a block of 4 and a tail of 1", 5, 5, -1,
         {{3, 0}, {1, 1}, {2, 2}, {0, 3}, {4, COPIED}}},
        {"11 bytes, block 5: two odd blocks, the second from key + 6 steps", 11, 5, -1,
         {{4, 0}, {2, 1}, {0, 2}, {3, 3}, {1, 4},
          {9, 6}, {7, 7}, {5, 8}, {8, 9}, {6, 10}, {10, COPIED}}},
        {"16 bytes, block 8: two blocks, no tail", 16, 8, -1,
         {{7, 0}, {5, 1}, {3, 2}, {1, 3}, {6, 4}, {4, 5}, {2, 6}, {0, 7},
          {15, 8}, {13, 9}, {11, 10}, {9, 11}, {14, 12}, {12, 13}, {10, 14}, {8, 15}}},
        {"17 bytes, block 8: a shortened odd block of 7, then two tail bytes", 17, 8, -1,
         {{7, 0}, {5, 1}, {3, 2}, {1, 3}, {6, 4}, {4, 5}, {2, 6}, {0, 7},
          {14, 8}, {12, 9}, {10, 10}, {8, 11}, {13, 12}, {11, 13}, {9, 14},
          {15, COPIED}, {16, COPIED}}},
        {"5 bytes, block 100: the remainder exceeds the region", 5, 100, -1,
         {{0, COPIED}, {1, COPIED}, {2, COPIED}, {3, COPIED}, {4, COPIED}}},
        {"block 1: places kept, every second key value skipped, odd tail", 3, 1, -1,
         {{0, 0}, {1, 2}, {2, COPIED}}},
        {"limit 0 copies everything", 4, 2, 0, {{0, COPIED}, {1, COPIED}, {2, COPIED}, {3, COPIED}}},
        {"a block that begins before the limit is done whole", 11, 4, 5,
         {{3, 0}, {1, 1}, {2, 2}, {0, 3}, {7, 4}, {5, 5}, {6, 6}, {4, 7},
          {8, COPIED}, {9, COPIED}, {10, COPIED}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.bytes.size(), c.length);
        Bytes plain = plain_of(c.length);
        Bytes expected(c.length);
        for (uint32_t i = 0; i < c.length; i++) {
            const Expected& e = c.bytes[i];
            expected[i] = e.offset == COPIED ? plain[e.from]
                                             : uint8_t(plain[e.from] ^ uint8_t(K + e.offset * S));
        }
        const ScrambleKey key = {.key = K, .step = S, .block = c.block, .limit = c.limit};
        Bytes out(c.length, 0xEE);
        scramble(plain.data(), out.data(), c.length, &key);
        EXPECT_EQ(out, expected);
        Bytes back(c.length, 0xEE);
        unscramble(out.data(), back.data(), c.length, &key);
        EXPECT_EQ(back, plain);
    }
}

// 40 bytes under block 100 is one block of 40 (the remainder is not below a quarter block).
TEST(Scramble, ShortBufferUnderALargeBlockIsOneBlock) {
    Bytes plain = plain_of(40), out(40);
    const ScrambleKey key = {.key = K, .step = S, .block = 100, .limit = -1};
    scramble(plain.data(), out.data(), 40, &key);
    for (uint32_t j = 0; j < 20; j++) {
        EXPECT_EQ(out[j], plain[39 - 2 * j] ^ uint8_t(K + j * S));
        EXPECT_EQ(out[20 + j], plain[38 - 2 * j] ^ uint8_t(K + (20 + j) * S));
    }
}

// For every length and block size, and limits of -1, 0, inside the region and past it: the
// two directions are inverses, each writes exactly length bytes (the buffers are exact, so the
// sanitizer build sees any byte more), and a limit past the region changes nothing.
TEST(Scramble, UnscrambleUndoesScramble) {
    const uint32_t max_length = 2100;
    Bytes plain = plain_of(max_length);
    for (uint32_t block = 1; block <= 40; block++) {
        for (uint32_t length = 0; length <= max_length; length++) {
            const int32_t limits[] = {-1, 0, int32_t(length / 3), int32_t(length + 1)};
            int32_t limit = limits[(length + block) % 4];
            const ScrambleKey key = {.key = uint8_t(block * 29),
                                     .step = uint8_t(block * 2 + 1),
                                     .block = block,
                                     .limit = limit};
            Bytes out(length), back(length);
            scramble(plain.data(), out.data(), length, &key);
            unscramble(out.data(), back.data(), length, &key);
            ASSERT_TRUE(std::equal(back.begin(), back.end(), plain.begin()))
                << "length " << length << " block " << block << " limit " << limit;
            if (limit == int32_t(length + 1)) {
                const ScrambleKey whole = {
                    .key = key.key, .step = key.step, .block = block, .limit = -1};
                Bytes same(length);
                scramble(plain.data(), same.data(), length, &whole);
                ASSERT_EQ(same, out) << "length " << length << " block " << block;
            }
        }
    }
}

// Long buffers, where runs of whole blocks take another way through the code: every byte as
// the layout rule gives it, block by block, for block sizes small and large, odd and even, with
// limits inside, at and past a run of blocks; into another buffer and in place.
TEST(Scramble, LongBuffersFollowTheLayoutBlockByBlock) {
    const uint32_t length = 70001;
    Bytes plain = plain_of(length);
    for (uint32_t block : {1u, 2u, 3u, 7u, 8u, 13u, 509u, 1024u, 2048u, 4096u}) {
        for (int32_t limit : {-1, 4096, 16385, 65536}) {
            const ScrambleKey key = {.key = 0x5E, .step = 0x17, .block = block, .limit = limit};
            Bytes expected(plain);
            uint32_t r = length % block;
            if (r >= block >> 2) r = 0;
            const uint32_t region = (length & ~1u) - r;
            uint8_t k = key.key;
            for (uint32_t p = 0; p < region && (limit < 0 || p < uint32_t(limit));) {
                uint32_t n = region - p < block ? region - p : block;
                uint32_t h = (n + 1) / 2;
                for (uint32_t j = 0; j < n; j++) {
                    uint32_t from = j < h ? n - 1 - 2 * j : n - 2 - 2 * (j - h);
                    expected[p + j] = uint8_t(plain[p + from] ^ uint8_t(k + j * key.step));
                }
                p += n;
                k = uint8_t(k + 2 * h * key.step);
            }
            Bytes out(length), back(length);
            scramble(plain.data(), out.data(), length, &key);
            ASSERT_EQ(out, expected) << "block " << block << " limit " << limit;
            unscramble(out.data(), back.data(), length, &key);
            ASSERT_EQ(back, plain) << "block " << block << " limit " << limit;
            // In place: the same bytes, and back again.
            Bytes same(plain);
            scramble(same.data(), same.data(), length, &key);
            ASSERT_EQ(same, expected) << "in place, block " << block << " limit " << limit;
            unscramble(same.data(), same.data(), length, &key);
            ASSERT_EQ(same, plain) << "in place, block " << block << " limit " << limit;
        }
    }
}

// A block too large to be set aside leaves an in-place buffer as it was, in both directions.
TEST(Scramble, InPlaceBeyondTheLargestBlockChangesNothing) {
    Bytes plain = plain_of(3 * (SCRAMBLE_IN_PLACE_BLOCK + 1)), same(plain);
    const ScrambleKey key = {
        .key = K, .step = S, .block = SCRAMBLE_IN_PLACE_BLOCK + 1, .limit = -1};
    scramble(same.data(), same.data(), uint32_t(same.size()), &key);
    EXPECT_EQ(same, plain);
    unscramble(same.data(), same.data(), uint32_t(same.size()), &key);
    EXPECT_EQ(same, plain);
}

} // namespace
