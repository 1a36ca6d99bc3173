// Bit-level reading and writing over a Stream, most significant bit first. A BitStream is
// either a reader or a writer. Writers must be flushed before closing; closing never closes
// the underlying stream.
#pragma once
#include <cstdint>

#include "stream/stream.h"

struct BitStream {
    int32_t accumulator; // pending bits, right-aligned; all higher bits zero
    int32_t pending;     // number of pending bits, 0..7 between calls
    Stream* stream;      // not owned
};

// A new reader or writer; null when it cannot be allocated.
BitStream* bits_open(Stream* stream);
// Frees the record; returns 0. Neither flushes nor closes the stream.
int bits_close(BitStream* bits);

// The writing half: no program writes bits (the LZSS encoder packs its own); it stays as the
// bit stream's documented other half, and its tests hold the reader to what it writes.
// Writes the lowest bit of bit; returns it, or -1 when a byte cannot be written.
int bits_put_bit(BitStream* bits, int bit);
// Writes the low count bits (0..25) of value; returns value masked to them, or -1 on a failed
// write.
int32_t bits_put(BitStream* bits, int count, uint32_t value);
// Writes the pending bits as one last byte padded with zeros; 0, or -1 on a failed write.
int bits_flush(BitStream* bits);

// The next bit, or -1 at end of data.
int bits_get_bit(BitStream* bits);
// The next count bits (0..24) as a number, or -1 when the data ends first (no bit is lost).
int32_t bits_get(BitStream* bits, int count);
// A number of 7-bit groups, each followed by a continuation bit; all 32 bits set when the data
// ends inside a group. Five groups or more keep the low 32 bits.
uint32_t bits_get_varint(BitStream* bits);
