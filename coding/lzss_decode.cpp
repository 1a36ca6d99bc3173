// LZSS decoding. The window ring doubles as the output buffer: bytes are decoded into it and
// handed to out a stretch at a time, whenever the write position wraps and at the end. A memory
// stream is read in place; any other stream one byte at a time, exactly as far as the tokens go.
#include <bit>
#include <cstdint>
#include <cstring>

#include "coding/bit_reader.h"
#include "coding/bit_stream.h"
#include "coding/lzss.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

// The two readers the token loop runs on: bits taken in place from a memory stream's bytes, or a
// bit stream reader over any other stream, which fetches a byte only when one of its bits is
// wanted and so stops just past the last token used.
inline bool tokens_ready(BitReader* r, int count) { return bit_reader_ready(r, count); }
inline int32_t tokens_take_ready(BitReader* r, int count) {
    return static_cast<int32_t>(bit_reader_take_ready(r, count));
}
inline int32_t tokens_take(BitReader* r, int count) {
    return static_cast<int32_t>(bit_reader_take(r, count));
}

inline bool tokens_ready(BitStream*, int) { return false; }
inline int32_t tokens_take_ready(BitStream* b, int count) { return bits_get(b, count); }
inline int32_t tokens_take(BitStream* b, int count) { return bits_get(b, count); }

// Hands window[from..to) to out; a write that falls short is left on out's sticky error.
inline void emit(Stream* out, const uint8_t* window, uint32_t from, uint32_t to) {
    if (to > from) stream_write(window + from, 1, to - from, out);
}

// The state has room past the ring's end, so that the fixed-size moves below stay inside the
// allocation. Nothing ever reads it as part of the ring.
static_assert(LZSS_DECODE_STATE - LZSS_WINDOW >= 32, "32 bytes past the ring");

// Copies length (3 to 18) bytes from window + from to window + w when neither range wraps and
// the source lies wholly before or after the destination. Always 32 bytes are moved, without a
// branch on the length: the bytes past the copy are read first and put back afterwards, so only
// the length copied changes. All loads come before the stores, so the ranges may overlap.
inline void copy_apart(uint8_t* window, uint32_t from, uint32_t w, uint32_t length) {
    uint8_t copied[32];
    uint8_t kept[32];
    std::memcpy(copied, window + from, 32);
    std::memcpy(kept, window + w + length, 32);
    std::memcpy(window + w, copied, 32);
    std::memcpy(window + w + length, kept, 32);
}

// Writes length (at most 18) bytes at dst that repeat the d (0 to length - 1) bytes at src,
// which end where dst begins; the ring has room for 32 bytes past the copy. The bytes past it
// are read first and put back afterwards, so whole words can be stored: the d bytes, or a word
// of them repeated, at every multiple of d. A copy from the very bytes it writes (d = 0)
// leaves them as they are. Kept out of the token loop: expanded into it, it costs the literals,
// the most frequent tokens, registers.
[[gnu::noinline]] void copy_repeating(const uint8_t* src, uint8_t* dst, uint32_t d,
                                      uint32_t length) {
    if (d == 0) return;
    if (d == 1) {
        std::memset(dst, *src, length);
        return;
    }
    uint8_t kept[32];
    std::memcpy(kept, dst + length, 32);
    if (d >= 8) {
        uint8_t block[32];
        std::memcpy(block, src, 32);
        for (uint32_t j = 0; j < length; j += d)
            std::memcpy(dst + j, block, 32);
    } else if constexpr (std::endian::native == std::endian::little) {
        // The first d bytes of a word, repeated to fill it; stored every whole number of
        // repeats that fits a word.
        uint64_t word;
        std::memcpy(&word, src, 8);
        word &= ~uint64_t{0} >> (64 - 8 * d);
        word |= word << (8 * d);
        if (d < 4) word |= word << (16 * d);
        const uint32_t step = d * (8 / d);
        for (uint32_t j = 0; j < length; j += step)
            std::memcpy(dst + j, &word, 8);
    } else {
        for (uint32_t j = 0, k = 0; j < length; j++) {
            dst[j] = src[k];
            if (++k == d) k = 0;
        }
    }
    std::memcpy(dst + length, kept, 32);
}

// The token loop over either reader; returns the bytes produced.
template <typename Bits>
uint32_t decode_tokens(Bits* r, Stream* out, uint8_t* window, uint32_t size) {
    uint32_t produced = 0;
    uint32_t w = 1;       // next window position written
    uint32_t flushed = 1; // window[flushed..w) is decoded but not yet handed to out
    while (produced < size) {
        // A whole token is at most 18 bits: with that many at hand it is taken without a test
        // per field. Otherwise each field is taken on its own, so that the data ending inside
        // a token is met exactly where it is.
        int32_t flag;
        int32_t value;
        if (tokens_ready(r, 18)) {
            flag = tokens_take_ready(r, 1);
            value = tokens_take_ready(r, flag == 1 ? 8 : 17);
        } else {
            flag = tokens_take(r, 1);
            if (flag < 0) break;
            value = tokens_take(r, flag == 1 ? 8 : 17);
            // Position and length code are one 17-bit field: a read that fails on either
            // fails on both, and ends the output either way.
            if (value < 0) break;
        }
        if (flag == 1) {
            window[w++] = static_cast<uint8_t>(value);
            produced++;
            if (w == LZSS_WINDOW) {
                emit(out, window, flushed, LZSS_WINDOW);
                w = flushed = 0;
            }
            continue;
        }
        int32_t field = value;
        uint32_t from = static_cast<uint32_t>(field) >> 4;
        if (from == 0) break;
        uint32_t length = (static_cast<uint32_t>(field) & 15) + 3;
        if (length > size - produced) length = size - produced;
        produced += length;
        if (from + length <= LZSS_WINDOW && w + length < LZSS_WINDOW) {
            if (from + length <= w || from >= w + length) {
                copy_apart(window, from, w, length);
            } else if (from > w) {
                // Reads stay ahead of the bytes written: the forward copy of a memmove.
                std::memmove(window + w, window + from, length);
            } else {
                // A copy from d bytes behind w repeats those d bytes. They are all written
                // already, so they are taken from there at once rather than from the bytes just
                // stored: the same bytes, without waiting on every store.
                copy_repeating(window + from, window + w, w - from, length);
            }
            w += length;
            continue;
        }
        for (uint32_t j = 0; j < length; j++) {
            window[w++] = window[(from + j) & LZSS_MASK];
            if (w == LZSS_WINDOW) {
                emit(out, window, flushed, LZSS_WINDOW);
                w = flushed = 0;
            }
        }
    }
    emit(out, window, flushed, w);
    return produced;
}

} // namespace

uint32_t lzss_decode_with(Stream* in, Stream* out, uint32_t size, uint8_t* window) {
    uint32_t produced = 0;
    MemSpan span;
    if (size == 0) {
        // Nothing to produce, so nothing is read.
    } else if (mem_stream_unread(in, &span)) {
        BitReader r = bit_reader_over(span.next, span.end);
        produced = decode_tokens(&r, out, window, size);
        // The stream is left where single reads would have left it, in steps a seek can carry.
        for (uint64_t left = bit_reader_fetched(&r); left > 0;) {
            uint64_t step = left < INT32_MAX ? left : INT32_MAX;
            stream_seek(in, static_cast<int32_t>(step), 1);
            left -= step;
        }
    } else {
        BitStream bits = {.accumulator = 0, .pending = 0, .stream = in};
        produced = decode_tokens(&bits, out, window, size);
    }
    return produced;
}

uint32_t lzss_decode(Stream* in, Stream* out, uint32_t size) {
    auto* window = static_cast<uint8_t*>(alloc_zeroed(LZSS_DECODE_STATE, 1));
    if (!window) return 0;
    uint32_t produced = lzss_decode_with(in, out, size, window);
    alloc_free(window);
    return produced;
}
