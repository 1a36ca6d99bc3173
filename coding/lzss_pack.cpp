// The pieces of lzss_pack.h that are too long to be copied into every caller: one of each.
#include "coding/lzss_pack.h"

#include <cstring>

// All or nothing: a write that does not fit returns 0 and leaves the bucket as it was. The product
// is taken in 64 bits so that it cannot wrap and slip past the check.
uint32_t bucket_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* bucket = static_cast<Bucket*>(impl);
    const uint64_t bytes = uint64_t{size} * count;
    if (bytes > bucket->capacity - bucket->used) return 0;
    std::memcpy(bucket->data + bucket->used, buffer, static_cast<size_t>(bytes));
    bucket->used += static_cast<uint32_t>(bytes);
    return count;
}

const StreamOps bucket_ops = {.write = bucket_write};

void pack_span(Packer* p, const uint8_t* bytes, uint64_t from, uint64_t to) {
    // Single bits up to a byte boundary of the source: from = 13 takes bits 13 to 15, and whole
    // bytes start at byte 2.
    while (from < to && (from & 7) != 0) {
        pack_bits(p, 1, bytes[from >> 3] >> (7 - (from & 7)) & 1);
        from++;
    }
    const uint8_t* b = bytes + (from >> 3);
    uint64_t whole = (to - from) >> 3;
    while (whole > 0) {
        uint32_t room = PACK_BUFFER - p->used;
        uint32_t n = whole < room ? static_cast<uint32_t>(whole) : room;
        uint8_t* o = p->buffer + p->used;
        uint64_t accumulator = p->accumulator;
        const uint32_t pending = p->pending;
        // Each byte in gives one byte out, so pending stays the same. With 3 bits pending, o[k] is
        // those 3 and the top 5 of b[k].
        for (uint32_t k = 0; k < n; k++) {
            accumulator = accumulator << 8 | b[k];
            o[k] = static_cast<uint8_t>(accumulator >> pending);
        }
        p->accumulator = accumulator;
        p->used += n;
        b += n;
        whole -= n;
        // Emptied as soon as it is full, so room is never 0 on the next pass.
        if (p->used == PACK_BUFFER) {
            stream_write(p->buffer, 1, p->used, p->out);
            p->used = 0;
        }
    }
    const uint32_t rest = static_cast<uint32_t>((to - from) & 7);
    if (rest > 0) pack_bits(p, rest, *b >> (8 - rest));
}

void pack_finish(Packer* p) {
    // 3 pending bits move up by 5, leaving zeros below.
    if (p->pending > 0) pack_byte(p, static_cast<uint8_t>(p->accumulator << (8 - p->pending)));
    if (p->used > 0) stream_write(p->buffer, 1, p->used, p->out);
    p->used = 0;
    p->pending = 0;
}
