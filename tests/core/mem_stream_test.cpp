// Memory streams: whole-item reads and writes, growth by doubling, seeks that clamp or extend,
// the caller's buffer left alone, and byte counts that must not wrap at 32 bits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stream/alloc.h"
#include "stream/mem_stream.h"
#include "tests/support/tracking_alloc.h"

namespace {

const uint8_t ten[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};

MemoryStream* mem_of(Stream* stream) { return static_cast<MemoryStream*>(stream->impl); }

std::string content_of(Stream* stream) {
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(stream, &size);
    return data ? std::string(reinterpret_cast<char*>(data), size) : std::string();
}

TEST(MemStream, ReadsOnlyWholeItemsAndHonoursFlags) {
    Stream* stream = mem_stream_open(ten, sizeof ten, MEM_READ);
    ASSERT_NE(stream, nullptr);
    uint8_t buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(stream_read(buffer, 3, 4, stream), 3u) << "the partial fourth item stays unread";
    EXPECT_EQ(mem_of(stream)->position, 9u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "012345678#");
    EXPECT_EQ(stream_read(buffer, 3, 1, stream), 0u);
    EXPECT_EQ(mem_of(stream)->position, 9u);
    EXPECT_EQ(stream_read(buffer, 0, 5, stream), 5u) << "items of size 0 move nothing";
    EXPECT_EQ(stream_write("x", 1, 1, stream), 0u) << "no MEM_WRITE";
    EXPECT_EQ(mem_of(stream)->capacity, 0u);
    stream_close(stream);

    stream = mem_stream_open(ten, sizeof ten, MEM_WRITE);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_read(buffer, 1, 1, stream), 0u) << "no MEM_READ";
    stream_close(stream);
}

// Products of item size and count, and position plus bytes, that overflow 32 bits: the stream
// must see the true request and move only the whole items it has, never a wrapped count.
TEST(MemStream, ReadCountsDoNotWrap) {
    const struct {
        uint32_t size, count, items;
        const char* why;
    } cases[] = {
        {0x80000000u, 2, 0, "2^32 bytes would wrap to 0 and report both items read"},
        {3, 0x55555556u, 3, "0x100000002 bytes would wrap to 2"},
        {1, 0xFFFFFFFFu, 10, "a huge count of single bytes reads what is there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Stream* stream = mem_stream_open(ten, sizeof ten, MEM_READ);
        ASSERT_NE(stream, nullptr);
        uint8_t buffer[16];
        EXPECT_EQ(stream_read(buffer, c.size, c.count, stream), c.items);
        EXPECT_EQ(mem_of(stream)->position, c.items * c.size);
        stream_close(stream);
    }
}

TEST(MemStream, WriteCountsDoNotWrap) {
    const uint8_t bytes[16] = {};
    const struct {
        uint32_t size, count, items;
        const char* why;
    } cases[] = {
        {0x80000000u, 2, 0, "2^32 bytes would wrap to 0 and report success"},
        {1, 0xFFFFFFF8u, 6, "position 10 + 0xFFFFFFF8 would wrap to 2 and write past the buffer"},
        {2, 0x80000001u, 3, "0x100000002 bytes would wrap to 2 and report 2^31 items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream_write(ten, 1, 10, stream), 10u); // capacity 16
        tracking_fail_at(1, true);                        // no growth from here on
        EXPECT_EQ(stream_write(bytes, c.size, c.count, stream), c.items);
        EXPECT_EQ(mem_of(stream)->size, 10 + c.items * c.size);
        EXPECT_EQ(mem_of(stream)->position, mem_of(stream)->size);
        EXPECT_EQ(mem_of(stream)->capacity, 16u);
        tracking_fail_at(0);
        stream_close(stream);
    }
}

// A stream near the 32-bit limit (its record set up by hand over a small real buffer): doubling
// or seeking past 4 GiB must fail cleanly rather than wrap to a small size.
TEST(MemStream, GrowthStopsAtTheLimitOf32Bits) {
    Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(stream_write(ten, 1, 4, stream), 4u);
    MemoryStream* mem = mem_of(stream);
    const MemoryStream real = *mem;

    mem->capacity = mem->size = mem->position = 0x80000000u;
    long calls = tracking.calls;
    EXPECT_EQ(stream_putc('x', stream), -1) << "twice 2^31 does not fit 32 bits";
    EXPECT_EQ(mem->capacity, 0x80000000u);

    mem->capacity = mem->size = mem->position = 0xFFFFFFF0u;
    EXPECT_EQ(stream_seek(stream, 0x20, 2), -1) << "size + 0x20 is past 4 GiB";
    EXPECT_EQ(mem->position, 0xFFFFFFF0u);
    EXPECT_EQ(mem->size, 0xFFFFFFF0u);
    EXPECT_EQ(stream_seek(stream, 0x7FFFFFFF, 1), -1);
    EXPECT_EQ(stream_tell(stream), -1) << "a position past INT32_MAX cannot be told";
    EXPECT_EQ(tracking.calls, calls) << "no allocation was even tried";

    *mem = real;
    stream_close(stream);
}

TEST(MemStream, CreatedStreamGrowsByDoubling) {
    Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_NE(stream, nullptr);
    uint32_t size = 99;
    EXPECT_EQ(mem_stream_buffer(stream, &size), nullptr) << "never written: no buffer yet";
    EXPECT_EQ(size, 0u);
    const uint32_t capacities[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; i++) {
        ASSERT_EQ(stream_putc('a' + static_cast<int>(i), stream), 'a' + static_cast<int>(i));
        EXPECT_EQ(mem_of(stream)->capacity, capacities[i]) << "after byte " << i;
    }
    EXPECT_EQ(content_of(stream), "abcdefghi");
    // One large write takes as many doublings as it needs.
    std::string big(100, 'z');
    ASSERT_EQ(stream_write(big.data(), 10, 10, stream), 10u);
    EXPECT_EQ(mem_of(stream)->capacity, 128u);
    EXPECT_EQ(content_of(stream), "abcdefghi" + big);
    stream_close(stream);
}

TEST(MemStream, SeekPastTheEndOfAFreshStreamExtendsWithZeros) {
    Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream_seek(stream, 10, 0), 0);
    MemoryStream* mem = mem_of(stream);
    EXPECT_EQ(mem->size, 10u);
    EXPECT_EQ(mem->position, 10u);
    EXPECT_EQ(mem->capacity, 16u);
    EXPECT_EQ(content_of(stream), std::string(10, '\0')) << "the allocator fills with 0xA5";
    stream_close(stream);
}

TEST(MemStream, SeeksClampOnFailure) {
    const struct {
        uint32_t flags;
        uint32_t from;
        int32_t offset;
        int whence;
        int32_t result;
        uint32_t position, size;
        const char* why;
    } cases[] = {
        {MEM_READ, 0, -3, 2, 0, 7, 10, "from the end"},
        {MEM_READ, 4, -11, 2, -1, 0, 10, "before the start clamps to 0"},
        {MEM_READ, 7, 2, 1, 0, 9, 10, "from the current position"},
        {MEM_READ, 7, 5, 1, -1, 10, 10, "past the end of a read-only stream clamps to size"},
        {MEM_READ, 7, 0, 3, -1, 7, 10, "an unknown origin changes nothing"},
        {MEM_READ, 7, 10, 0, 0, 10, 10, "exactly the end"},
        {MEM_READ | MEM_WRITE, 7, 5, 1, 0, 12, 12, "a writable stream grows"},
        {MEM_READ | MEM_WRITE, 7, -8, 1, -1, 0, 10, "before the start, writable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Stream* stream = mem_stream_open(ten, sizeof ten, c.flags);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream_seek(stream, static_cast<int32_t>(c.from), 0), 0);
        EXPECT_EQ(stream_seek(stream, c.offset, c.whence), c.result);
        EXPECT_EQ(mem_of(stream)->position, c.position);
        EXPECT_EQ(mem_of(stream)->size, c.size);
        if (c.size > 10) {
            EXPECT_EQ(content_of(stream), std::string("0123456789\0\0", 12));
        }
        stream_close(stream);
    }
}

// The unread bytes in place: from the position to the end of the content, for a readable memory
// stream only; a seek past what was taken there leaves the stream as reading it would.
TEST(MemStream, UnreadBytesInPlace) {
    Stream* stream = mem_stream_open(ten, sizeof ten, MEM_READ);
    uint8_t buffer[3];
    ASSERT_EQ(stream_read(buffer, 1, 3, stream), 3u);
    MemSpan span = {};
    ASSERT_TRUE(mem_stream_unread(stream, &span));
    EXPECT_EQ(span.next, ten + 3);
    EXPECT_EQ(span.end, ten + 10);
    EXPECT_EQ(stream_seek(stream, 4, 1), 0);
    EXPECT_EQ(stream_getc(stream), '7');
    stream_close(stream);

    stream = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_TRUE(mem_stream_unread(stream, &span)) << "never written: empty, not refused";
    EXPECT_EQ(span.next, span.end);
    ASSERT_EQ(stream_write("abcd", 1, 4, stream), 4u);
    ASSERT_TRUE(mem_stream_unread(stream, &span));
    EXPECT_EQ(span.next, span.end) << "written up to its end";
    stream_seek(stream, 1, 0);
    ASSERT_TRUE(mem_stream_unread(stream, &span));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(span.next), span.end - span.next), "bcd");
    stream_close(stream);

    MemSpan untouched = {.next = ten, .end = ten};
    stream = mem_stream_open(ten, sizeof ten, MEM_WRITE);
    EXPECT_FALSE(mem_stream_unread(stream, &untouched)) << "no MEM_READ";
    stream_close(stream);
    StreamOps no_ops = {};
    stream = stream_new(&no_ops, nullptr);
    EXPECT_FALSE(mem_stream_unread(stream, &untouched)) << "not a memory stream";
    stream_close(stream);
    EXPECT_EQ(untouched.next, ten);
}

TEST(MemStream, WritingOverTheCallersBufferTakesACopy) {
    static const uint8_t fixed[6] = {'f', 'i', 'x', 'e', 'd', '!'}; // read-only memory
    Stream* stream = mem_stream_open(fixed, sizeof fixed, MEM_READ | MEM_WRITE);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(mem_stream_buffer(stream, nullptr), fixed) << "nothing copied until it grows";
    ASSERT_EQ(stream_seek(stream, 2, 0), 0);
    EXPECT_EQ(stream_write("XY", 1, 2, stream), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fixed), 6), "fixed!");
    EXPECT_NE(mem_stream_buffer(stream, nullptr), fixed);
    EXPECT_EQ(content_of(stream), "fiXYd!");
    EXPECT_EQ(mem_of(stream)->capacity, 6u) << "the first copy is just the content";
    stream_close(stream);
}

// A write that cannot grow moves the whole items that fit the owned buffer, and the stream
// stays usable.
TEST(MemStream, FailedGrowthWritesTheItemsThatFit) {
    const struct {
        uint32_t size, count, items;
    } cases[] = {{2, 3, 1}, {1, 5, 2}, {3, 1, 0}, {4, 4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items of " << c.size);
        Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
        ASSERT_NE(stream, nullptr);
        ASSERT_EQ(stream_write("abcdef", 1, 6, stream), 6u); // capacity 8
        tracking_fail_at(1);
        EXPECT_EQ(stream_write("0123456789abcdef", c.size, c.count, stream), c.items);
        std::string expected = "abcdef" + std::string("0123456789abcdef", size_t{c.items} * c.size);
        EXPECT_EQ(content_of(stream), expected);
        EXPECT_EQ(stream_tell(stream), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(stream_write("++", 1, 2, stream), 2u) << "the next growth succeeds";
        EXPECT_EQ(content_of(stream), expected + "++");
        stream_close(stream);
    }
    // Without an owned buffer nothing fits.
    Stream* stream = mem_stream_open(ten, sizeof ten, MEM_READ | MEM_WRITE);
    ASSERT_NE(stream, nullptr);
    tracking_fail_at(1);
    EXPECT_EQ(stream_write("x", 1, 1, stream), 0u);
    EXPECT_EQ(mem_stream_buffer(stream, nullptr), ten);
    stream_close(stream);
}

TEST(MemStream, OpenAndCreateSurviveEveryAllocationFailure) {
    EXPECT_EQ(alloc_sweep([] {
                  Stream* stream = mem_stream_open(ten, sizeof ten, MEM_READ);
                  if (!stream) return false;
                  return stream_close(stream) == 0;
              }),
              2);
    alloc_sweep([] {
        Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
        if (!stream) return false;
        return stream_close(stream) == 0;
    });
}

// Growth fails at every point of building 100 bytes one at a time and by a seek; what was
// written before the failure is intact.
TEST(MemStream, GrowthSurvivesEveryAllocationFailure) {
    alloc_sweep([] {
        Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
        if (!stream) return false;
        std::string written;
        bool ok = true;
        for (int i = 0; i < 100 && ok; i++) {
            ok = stream_putc('a' + i % 26, stream) >= 0;
            if (ok) written.push_back(static_cast<char>('a' + i % 26));
        }
        ok = ok && stream_seek(stream, 300, 0) == 0;
        if (!ok) {
            EXPECT_EQ(content_of(stream), written);
        } else {
            EXPECT_EQ(content_of(stream), written + std::string(200, '\0'));
        }
        stream_close(stream);
        return ok;
    });
}

// A block handed over becomes the content as if written at the start, and is freed with the
// stream (the tracking allocator reports it otherwise); a stream with content, one without
// MEM_WRITE and any other stream refuse it. A reservation is one step, after which writes up to
// it move nothing.
TEST(MemStream, TakesABlockAndReservesRoom) {
    auto* block = static_cast<uint8_t*>(alloc_new(4));
    std::memcpy(block, "wxyz", 4); // NOLINT(bugprone-not-null-terminated-result): bytes, no string
    Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_TRUE(mem_stream_take(stream, block, 4));
    EXPECT_EQ(mem_stream_buffer(stream, nullptr), block);
    EXPECT_EQ(stream_tell(stream), 4);
    EXPECT_EQ(stream_write("!", 1, 1, stream), 1u);
    EXPECT_EQ(content_of(stream), "wxyz!");
    EXPECT_FALSE(mem_stream_take(stream, block, 4)) << "content already";
    stream_close(stream);

    uint8_t mine[4] = {};
    StreamOps no_ops = {};
    Stream* refusing[] = {mem_stream_open(ten, sizeof ten, MEM_READ), mem_stream_create(MEM_READ),
                          stream_new(&no_ops, nullptr)};
    for (Stream* s : refusing) {
        EXPECT_FALSE(mem_stream_take(s, mine, 4));
        EXPECT_FALSE(mem_stream_reserve(s, 4));
        stream_close(s);
    }

    stream = mem_stream_open(ten, 3, MEM_READ | MEM_WRITE);
    ASSERT_EQ(stream_seek(stream, 1, 0), 0);
    ASSERT_TRUE(mem_stream_reserve(stream, 1000));
    uint8_t* data = mem_stream_buffer(stream, nullptr);
    EXPECT_NE(data, ten) << "the caller's bytes are copied, as on a growth";
    EXPECT_EQ(mem_of(stream)->capacity, 1001u);
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(stream_write("0123456789", 1, 10, stream), 10u);
    EXPECT_EQ(mem_stream_buffer(stream, nullptr), data);
    EXPECT_EQ(content_of(stream).substr(0, 12), "001234567890");
    tracking_fail_at(1);
    EXPECT_FALSE(mem_stream_reserve(stream, 1000));
    tracking_fail_at(0);
    EXPECT_EQ(mem_stream_buffer(stream, nullptr), data) << "nothing changed";
    stream_close(stream);
}

// The room past the content of a stream's own buffer is written in place and then counted in,
// as if written through the stream, never past the buffer. A stream standing inside its content
// (whose bytes past the position are not to be touched), one over the caller's bytes (which must
// not be written), one without MEM_WRITE, one without a buffer yet and any other stream give no
// room, and a count on them changes nothing.
TEST(MemStream, RoomWrittenInPlace) {
    Stream* stream = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_EQ(stream_write("abcdef", 1, 6, stream), 6u);
    ASSERT_TRUE(mem_stream_reserve(stream, 10));
    MemRoom room = {};
    ASSERT_TRUE(mem_stream_room(stream, &room));
    uint8_t* data = mem_stream_buffer(stream, nullptr);
    EXPECT_EQ(room.next, data + 6);
    EXPECT_EQ(room.end, data + 16);
    std::memcpy(room.next, "XYZ", 3);
    mem_stream_wrote(stream, 3);
    EXPECT_EQ(content_of(stream), "abcdefXYZ");
    EXPECT_EQ(stream_tell(stream), 9);
    mem_stream_wrote(stream, 100);
    EXPECT_EQ(stream_tell(stream), 16) << "no further than the buffer";
    EXPECT_EQ(mem_of(stream)->size, 16u);
    stream_close(stream);

    Stream* inside = mem_stream_create(MEM_READ | MEM_WRITE);
    ASSERT_EQ(stream_write("abcdef", 1, 6, inside), 6u);
    ASSERT_TRUE(mem_stream_reserve(inside, 10));
    ASSERT_EQ(stream_seek(inside, 2, 0), 0);
    StreamOps no_ops = {};
    Stream* refusing[] = {inside, mem_stream_open(ten, sizeof ten, MEM_READ | MEM_WRITE),
                          mem_stream_open(ten, sizeof ten, MEM_READ),
                          mem_stream_create(MEM_READ | MEM_WRITE), stream_new(&no_ops, nullptr)};
    for (Stream* s : refusing) {
        MemRoom untouched = {.next = nullptr, .end = nullptr};
        EXPECT_FALSE(mem_stream_room(s, &untouched));
        EXPECT_EQ(untouched.next, nullptr);
        if (s->ops == &mem_stream_ops) {
            const MemoryStream before = *mem_of(s);
            mem_stream_wrote(s, 3);
            EXPECT_EQ(mem_of(s)->position, before.position);
            EXPECT_EQ(mem_of(s)->size, before.size);
        }
        stream_close(s);
    }
}

} // namespace
