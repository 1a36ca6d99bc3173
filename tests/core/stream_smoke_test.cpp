// Quick check that the stream and bit-stream basics work.
#include <gtest/gtest.h>

#include <cstring>

#include "coding/bit_stream.h"
#include "stream/mem_stream.h"

TEST(StreamSmoke, MemoryRoundTripAndBits) {
    Stream* s = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(stream_printf(s, "%d-%s", 42, "x"), 4);
    BitStream* w = bits_open(s);
    EXPECT_EQ(bits_put_bit(w, 1), 1);
    EXPECT_EQ(bits_put(w, 8, 0x41), 0x41);
    EXPECT_EQ(bits_flush(w), 0);
    bits_close(w);
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(s, &size);
    ASSERT_EQ(size, 6u);
    EXPECT_EQ(std::memcmp(data, "42-x\xA0\x80", 6), 0);
    EXPECT_EQ(stream_seek(s, 4, 0), 0);
    BitStream* r = bits_open(s);
    EXPECT_EQ(bits_get_bit(r), 1);
    EXPECT_EQ(bits_get(r, 8), 0x41);
    bits_close(r);
    EXPECT_EQ(stream_close(s), 0);
}
