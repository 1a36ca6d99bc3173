// The pieces the encoders that put one stream together out of several parses share: a stream
// into a buffer of fixed size that a parse writes its bits to, the packing of bit spans in
// order into the output, and bitmaps of one bit per input position.
#pragma once
#include <cstdint>

#include "stream/stream.h"

constexpr uint32_t PACK_BUFFER = 8192;
constexpr uint32_t MATCH_BITS = 18;
constexpr uint32_t LITERAL_BITS = 9;

// A stream into a buffer sized for everything written to it.
struct Bucket {
    uint8_t* data;
    uint32_t used;
    uint32_t capacity;
};

uint32_t bucket_write(const void* buffer, uint32_t size, uint32_t count, void* impl);

extern const StreamOps bucket_ops;

// Bytes of a stream of at most 9 bits a byte, padded.
inline uint32_t bits_capacity(uint32_t bytes) {
    return static_cast<uint32_t>((uint64_t{bytes} * 9 + 7) / 8 + 16);
}

// ---- Bits packed in order into the output -----------------------------------------------------

struct Packer {
    Stream* out;
    uint8_t* buffer; // PACK_BUFFER bytes
    uint32_t used;
    uint64_t accumulator; // the low `pending` bits (fewer than 8) are still to be written
    uint32_t pending;
};

inline void pack_byte(Packer* p, uint8_t byte) {
    p->buffer[p->used++] = byte;
    if (p->used == PACK_BUFFER) {
        stream_write(p->buffer, 1, p->used, p->out);
        p->used = 0;
    }
}

// count (at most 32) bits of value.
inline void pack_bits(Packer* p, uint32_t count, uint32_t value) {
    p->accumulator = p->accumulator << count | value;
    p->pending += count;
    while (p->pending >= 8) {
        p->pending -= 8;
        pack_byte(p, static_cast<uint8_t>(p->accumulator >> p->pending));
    }
}

// Bits from..to of bytes, most significant first.
void pack_span(Packer* p, const uint8_t* bytes, uint64_t from, uint64_t to);

// The last bits padded with zeros to a whole byte, and everything handed to the output.
void pack_finish(Packer* p);

// ---- Bitmaps ----------------------------------------------------------------------------------

inline bool marked(const uint64_t* map, uint32_t at) {
    return (map[at >> 6] >> (at & 63) & 1) != 0;
}

// 64 bits of map from bit at on (the map has a word to spare past its last bit).
inline uint64_t bits_from(const uint64_t* map, uint32_t at) {
    const uint32_t shift = at & 63;
    const uint64_t low = map[at >> 6] >> shift;
    return shift == 0 ? low : low | map[(at >> 6) + 1] << (64 - shift);
}
