// Bit streams: the bit order on the wire, reads that run out without losing bits, the
// variable-length numbers of the delta format, and writers whose stream refuses bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "coding/bit_reader.h"
#include "coding/bit_stream.h"
#include "stream/mem_stream.h"
#include "tests/support/tracking_alloc.h"
#include "tools/shared/bytes.h"

namespace {

// One writer step: a single bit (count -1), or count bits of value; then the flush.
struct Put {
    // A negative count sends the step to bits_put_bit and anything else to bits_put. The value may
    // have bits set above the count, which the writer has to ignore.
    int count;
    uint32_t value;
};

// Runs the steps through a writer over a fresh memory stream, checking return values and pending
// bits on the way, and gives back the bytes that reached the stream. The last one may be padding
// from the flush.
Bytes written_by(const std::vector<Put>& puts) {
    Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
    BitStream* bits = bits_open(stream);
    for (const Put& p : puts) {
        if (p.count < 0) {
            EXPECT_EQ(bits_put_bit(bits, static_cast<int>(p.value)), static_cast<int>(p.value & 1));
        } else {
            // Shifting a 32-bit value by 32 is undefined, so a full width takes the all-ones mask
            // directly. A count of 0 gives mask 0; a count of 4 with 0x1F3 gives 0xF, so the call
            // must return 3.
            uint32_t mask = p.count >= 32 ? ~0u : (1u << p.count) - 1;
            EXPECT_EQ(bits_put(bits, p.count, p.value), static_cast<int32_t>(p.value & mask));
        }
        // Whole bytes go out during the step itself, so at most 7 bits can wait for the next one.
        EXPECT_GE(bits->pending, 0);
        EXPECT_LE(bits->pending, 7);
    }
    EXPECT_EQ(bits_flush(bits), 0);
    EXPECT_EQ(bits->pending, 0);
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(stream, &size);
    // Copied while the stream is still open, since the pointer is into the stream's own buffer.
    Bytes out(data, data + size);
    bits_close(bits);
    stream_close(stream);
    return out;
}

// In the first case the bit 1 and the byte 0100 0001 join to 1010 0000 1, which is 0xA0 and then a
// lone 1 that the flush pads to 0x80.
TEST(BitStream, WritesMostSignificantBitFirst) {
    const struct {
        std::vector<Put> puts;
        Bytes bytes;
        const char* why;
    } cases[] = {
        {{{-1, 1}, {8, 0x41}}, {0xA0, 0x80}, "worked example: a bit, then a byte across two"},
        {{}, {}, "flush with nothing pending writes nothing"},
        {{{-1, 1}}, {0x80}, "one pending bit is padded with zeros"},
        {{{3, 5}, {18, 0}}, {0xA0, 0x00, 0x00}, "3 bits then 18 zero bits"},
        {{{4, 0x1F3}}, {0x30}, "only the low count bits of a wide value"},
        {{{0, 0xFFFF}, {-1, 0}}, {0x00}, "count 0 writes nothing"},
        {{{-1, 6}, {-1, 3}}, {0x40}, "only the lowest bit of a bit"},
        {{{7, 0}, {25, 0x1ABCDEF}}, {0x01, 0xAB, 0xCD, 0xEF}, "7 pending and 25 more fill 32"},
        {{{8, 0xC3}, {8, 0x3C}}, {0xC3, 0x3C}, "aligned bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(written_by(c.puts), c.bytes);
    }
}

// Hands back two handles: the bit reader as the result and the stream under it through the
// pointer. The caller closes both, the reader first.
BitStream* reader_over(const Bytes& bytes, Stream** stream) {
    *stream = mem_stream_open(bytes.data(), static_cast<uint32_t>(bytes.size()), MEM_READ);
    return bits_open(*stream);
}

TEST(BitStream, ReadsTheWorkedExampleBack) {
    Bytes bytes = {0xA0, 0x80};
    Stream* stream;
    BitStream* bits = reader_over(bytes, &stream);
    EXPECT_EQ(bits_get_bit(bits), 1);
    EXPECT_EQ(bits_get(bits, 8), 0x41);
    // 9 of the 16 bits are taken, so 7 of the second byte are left. The read of 0 bits that
    // follows must leave them alone.
    EXPECT_EQ(bits->pending, 7);
    EXPECT_EQ(bits_get(bits, 0), 0);
    EXPECT_EQ(bits_get(bits, 7), 0);
    EXPECT_EQ(bits_get_bit(bits), -1);
    EXPECT_EQ(bits_get(bits, 1), -1);
    bits_close(bits);
    stream_close(stream);
}

TEST(BitStream, ReadThatRunsOutKeepsItsBits) {
    Bytes bytes = {0x5B}; // 0101 1011
    Stream* stream;
    BitStream* bits = reader_over(bytes, &stream);
    EXPECT_EQ(bits_get(bits, 3), 0x2);
    ASSERT_EQ(bits->pending, 5);
    // 13 bits need a whole byte beyond the 5 pending, and the data has none.
    EXPECT_EQ(bits_get(bits, 13), -1);
    EXPECT_EQ(bits_get(bits, 5), 0x1B) << "the 5 pending bits survive the failed read";
    bits_close(bits);
    stream_close(stream);

    // Bytes read before the data ran out stay too.
    bytes = {0xAB, 0xCD};
    bits = reader_over(bytes, &stream);
    // 24 bits are asked of 16. Both bytes must still be there afterwards: 0xABC comes from the
    // first 12 bits, and the final D, 1101, splits into 1 and 101.
    EXPECT_EQ(bits_get(bits, 24), -1);
    EXPECT_EQ(bits_get(bits, 12), 0xABC);
    EXPECT_EQ(bits_get_bit(bits), 1);
    EXPECT_EQ(bits_get(bits, 3), 0x5);
    EXPECT_EQ(bits_get(bits, 1), -1);
    bits_close(bits);
    stream_close(stream);
}

// A group is 7 bits, high group first, followed by a bit that says whether another comes. 0x05
// 0x58 reads as 0000010 1 0101100 0: 2 * 128 + 44 = 300. In the five-group case 127 is shifted up
// by 28, and its top three bits fall off the 32.
TEST(BitStream, VarintsOfTheDeltaFormat) {
    const struct {
        Bytes bytes;
        int skip; // bits taken before the number
        uint32_t value;
        const char* why;
    } cases[] = {
        {{0x05, 0x58}, 0, 300, "two groups: 2, then 44"},
        {{0x0A}, 0, 5, "one group"},
        {{}, 0, 0xFFFFFFFFu, "no data: a group cut short sets every bit"},
        {{0x0B}, 0, 0xFFFFFFFFu, "continuation promised, next group missing"},
        {{0x82}, 1, 2, "data ends where the continuation bit is due: the number ends"},
        {{0xFF, 0x01, 0x01, 0x01, 0x02}, 0, 0xF0000001u, "five groups keep the low 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Stream* stream;
        BitStream* bits = reader_over(c.bytes, &stream);
        // For 0x82 this drops the leading 1, leaving the seven bits 0000010 and nothing where the
        // continuation bit would be.
        if (c.skip) {
            bits_get(bits, c.skip);
        }
        EXPECT_EQ(bits_get_varint(bits), c.value);
        bits_close(bits);
        stream_close(stream);
    }
}

// Whatever the writer gives, the reader returns, for random widths at random alignments.
TEST(BitStream, RandomFieldsRoundTrip) {
    // A fixed seed gives the same fields on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<Put> puts;
    for (int i = 0; i < 2000; i++) {
        int count = static_cast<int>(random() % 25); // reads take at most 24
        puts.push_back({count, static_cast<uint32_t>(random())});
    }
    Bytes bytes = written_by(puts);
    Stream* stream;
    BitStream* bits = reader_over(bytes, &stream);
    for (const Put& p : puts) {
        // The values were written unmasked, so the expected field is cut to its width here. With
        // at most 24 bits the shift is defined and no field can be mistaken for the -1 of a failed
        // read.
        ASSERT_EQ(bits_get(bits, p.count), static_cast<int32_t>(p.value & ((1u << p.count) - 1)));
    }
    bits_close(bits);
    stream_close(stream);
}

// The in-place reader gives what a bit stream reader over the same bytes gives, field by field,
// bytes at any alignment included, and past the end of the data; and it has fetched as many
// bytes as that reader has read, whether it stopped in the middle or ran out.
TEST(BitReader, AgreesWithTheStreamReader) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 200; trial++) {
        // 0 to 39 bytes against up to 39 steps of up to 24 bits: empty data occurs, and many
        // trials run past the end.
        Bytes bytes(random() % 40);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        Stream* stream;
        BitStream* bits = reader_over(bytes, &stream);
        BitReader r = bit_reader_over(bytes.data(), bytes.data() + bytes.size());
        int steps = static_cast<int>(random() % 40);
        bool cut_short = false; // a run of bytes cut short leaves the readers apart
        for (int i = 0; i < steps && !cut_short; i++) {
            int count = static_cast<int>(random() % 25);
            switch (random() % 3) {
            case 0:
                // At the end of the data both must fail alike and keep the same leftover bits, or
                // the later steps would disagree.
                ASSERT_EQ(bit_reader_take(&r, count), bits_get(bits, count)) << trial;
                break;
            case 1:
                // The unchecked take is allowed only once the reader has said the bits are there.
                // If it is not ready, neither reader takes the field, so they stay in step.
                if (bit_reader_ready(&r, count)) {
                    ASSERT_EQ(static_cast<int32_t>(bit_reader_take_ready(&r, count)),
                              bits_get(bits, count))
                        << trial;
                }
                break;
            default: {
                uint8_t in_place[8] = {};
                // 0 to 7 bytes, which fits the buffer of 8.
                uint32_t n = static_cast<uint32_t>(count % 8);
                bool whole = bit_reader_bytes(&r, in_place, n);
                for (uint32_t k = 0; whole && k < n; k++)
                    ASSERT_EQ(in_place[k], bits_get(bits, 8)) << trial;
                // The stream reader has taken nothing for this run, so positions can no longer be
                // compared and the trial ends, skipping the count of fetched bytes too.
                cut_short = !whole;
                break;
            }
            }
        }
        if (!cut_short) {
            EXPECT_EQ(bit_reader_fetched(&r), uint64_t(stream_tell(stream))) << trial;
        }
        bits_close(bits);
        stream_close(stream);
    }
}

TEST(BitStream, WriterReportsRefusedBytes) {
    static const uint8_t nothing[1] = {};
    Stream* stream = mem_stream_open(nothing, 0, MEM_READ); // takes no byte
    BitStream* bits = bits_open(stream);
    // Seven bits fit in the accumulator without touching the stream. The eighth completes a byte,
    // and its refusal shows in that call's result.
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(bits_put_bit(bits, 1), 1);
    EXPECT_EQ(bits_put_bit(bits, 1), -1);
    EXPECT_LE(bits->pending, 7);
    EXPECT_EQ(bits_put(bits, 25, 0x1FFFFFF), -1);
    EXPECT_GE(bits->pending, 0);
    EXPECT_LE(bits->pending, 7);
    bits_put(bits, 3, 0);
    // A flush with nothing pending has no byte to be refused, so failure is expected only when
    // bits are left.
    if (bits->pending) {
        EXPECT_EQ(bits_flush(bits), -1);
    }
    EXPECT_EQ(bits_put(bits, 0, 1), 0) << "nothing to write: no failure";
    bits_close(bits);
    stream_close(stream);
}

TEST(BitStream, OpenSurvivesEveryAllocationFailure) {
    alloc_sweep([] {
        // Opening and closing must not need a stream, which lets the sweep fail the bit stream's
        // own allocations alone. A null result reports the failed attempt to the sweep as false.
        BitStream* bits = bits_open(nullptr);
        if (!bits) return false;
        EXPECT_EQ(bits->accumulator, 0);
        EXPECT_EQ(bits->pending, 0);
        return bits_close(bits) == 0;
    });
}

} // namespace
