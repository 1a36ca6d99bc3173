// Bit streams, most significant bit first, one stream_getc or stream_putc per byte. The
// accumulator is worked in unsigned arithmetic: with up to 7 pending bits and 25 new ones it
// can fill all 32 bits.
#include "coding/bit_stream.h"

#include "stream/alloc.h"

// Bits at position `from` and above cleared.
static uint32_t low_bits(uint32_t value, int from) {
    return from >= 32 ? value : value & ((uint32_t{1} << from) - 1);
}

BitStream* bits_open(Stream* stream) {
    auto* bits = static_cast<BitStream*>(alloc_new(sizeof(BitStream)));
    if (!bits) return nullptr;
    *bits = BitStream{.accumulator = 0, .pending = 0, .stream = stream};
    return bits;
}

int bits_close(BitStream* bits) {
    alloc_free(bits);
    return 0;
}

// A writer whose byte could not be written drops that byte (and any further whole bytes of
// the same call) and keeps only the bits that did not make up a byte, so that it stays within
// its limits and later calls carry on from there.
int bits_put_bit(BitStream* bits, int bit) {
    int b = bit & 1;
    auto acc = static_cast<uint32_t>(bits->accumulator) * 2 + static_cast<uint32_t>(b);
    bits->pending++;
    if (bits->pending >= 8) {
        bits->accumulator = 0;
        bits->pending = 0;
        if (stream_putc(static_cast<int>(acc & 0xFF), bits->stream) < 0) return -1;
        return b;
    }
    bits->accumulator = static_cast<int32_t>(acc);
    return b;
}

int32_t bits_put(BitStream* bits, int count, uint32_t value) {
    uint32_t v = low_bits(value, count);
    auto acc = count >= 32 ? v : (static_cast<uint32_t>(bits->accumulator) << count) | v;
    int pending = bits->pending + count;
    int32_t result = static_cast<int32_t>(v);
    while (pending > 7) {
        pending -= 8;
        if (stream_putc(static_cast<int>((acc >> pending) & 0xFF), bits->stream) < 0) {
            pending &= 7;
            result = -1;
        }
        acc = low_bits(acc, pending);
        if (result < 0) break;
    }
    bits->accumulator = static_cast<int32_t>(acc);
    bits->pending = pending;
    return result;
}

int bits_flush(BitStream* bits) {
    if (bits->pending == 0) return 0;
    auto byte = static_cast<uint32_t>(bits->accumulator) << (8 - bits->pending);
    if (stream_putc(static_cast<int>(byte & 0xFF), bits->stream) < 0) return -1;
    bits->accumulator = 0;
    bits->pending = 0;
    return 0;
}

int bits_get_bit(BitStream* bits) {
    if (bits->pending > 0) {
        bits->pending--;
        auto acc = static_cast<uint32_t>(bits->accumulator);
        int bit = static_cast<int>((acc >> bits->pending) & 1);
        bits->accumulator = static_cast<int32_t>(low_bits(acc, bits->pending));
        return bit;
    }
    int byte = stream_getc(bits->stream);
    if (byte < 0) return -1;
    bits->accumulator = byte & 0x7F;
    bits->pending = 7;
    return byte >> 7;
}

// Bytes read before the data ran out stay pending, so a later, shorter request still gets them.
int32_t bits_get(BitStream* bits, int count) {
    auto acc = static_cast<uint32_t>(bits->accumulator);
    while (bits->pending < count) {
        int byte = stream_getc(bits->stream);
        if (byte < 0) {
            bits->accumulator = static_cast<int32_t>(acc);
            return -1;
        }
        acc = (acc << 8) | static_cast<uint32_t>(byte);
        bits->pending += 8;
    }
    bits->pending -= count;
    uint32_t result = acc >> bits->pending;
    bits->accumulator = static_cast<int32_t>(low_bits(acc, bits->pending));
    return static_cast<int32_t>(result);
}

// A group cut short reads as -1 and so sets every bit of the number; a continuation bit that
// cannot be read ends the number with the groups read so far.
uint32_t bits_get_varint(BitStream* bits) {
    uint32_t value = 0;
    for (;;) {
        value = (value << 7) | static_cast<uint32_t>(bits_get(bits, 7));
        if (bits_get_bit(bits) != 1) return value;
    }
}
