// LZSS decoding. Tokens are decoded into a straight run of bytes, so that a match is one copy
// from the bytes behind it, whatever the window's wrap: into the output's own buffer where it is
// a memory stream with room for every byte and some to spare, else into the working state, a
// window of history followed by a stretch that is handed to out whenever it fills and at the end.
// A memory stream is read in place; any other stream one byte at a time, exactly as far as the
// tokens go.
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

// The working state: the window's history (zero at the start, as the ring is), the stretch
// decoded into, and room past it for the copies' whole-word stores.
constexpr uint32_t STRETCH = 2 * LZSS_WINDOW;
static_assert(LZSS_DECODE_STATE == LZSS_WINDOW + STRETCH + LZSS_DECODE_SLACK, "state layout");
// A token starts before the end of the bytes decoded into, adds at most 18 and stores at most
// 32 past where it starts.
static_assert(LZSS_DECODE_SLACK >= 18 + 32, "room for a token's stores");

// Where the tokens go: bytes from floor on are the output not yet handed on, those before it
// back to start what a copy may read (in the state, the window's history). A token that would
// start at or past limit first hands the stretch on.
struct Run {
    Stream* out;
    uint8_t* start;
    uint8_t* floor;
    uint8_t* limit;
    uint8_t* at;    // where decoding stopped
    uint8_t* state; // null when decoding into out's buffer
};

// Hands the decoded stretch [floor, at) to out and keeps its last window of bytes as the
// history in front of the next one; returns where decoding goes on. A write that falls short is
// left on out's sticky error.
[[gnu::noinline]] uint8_t* hand_on(Run* run, uint8_t* at) {
    const uint8_t* from = run->floor;
    if (at > from) stream_write(from, 1, static_cast<uint32_t>(at - from), run->out);
    std::memmove(run->state, at - LZSS_WINDOW, LZSS_WINDOW);
    run->floor = run->state + LZSS_WINDOW;
    return run->floor;
}

// Writes length (3 to 18) bytes at dst that repeat the d (1 to length - 1) bytes just behind
// it, in whole words: the d bytes, or a word of them repeated, at every multiple of d that a
// word holds. Bytes past the copy may be overwritten (they are decoded later). Kept out of the
// token loop: expanded into it, it costs the literals, the most frequent tokens, registers.
[[gnu::noinline]] void copy_repeating(uint8_t* dst, uint32_t d, uint32_t length) {
    const uint8_t* src = dst - d;
    if (d >= 8) {
        // Each word read lies wholly in bytes already written.
        for (uint32_t j = 0; j < length; j += 8)
            std::memcpy(dst + j, src + j, 8);
    } else if constexpr (std::endian::native == std::endian::little) {
        // The word is made from no more bytes than the copy repeats, the last ones written: a
        // load of them whole comes straight from the stores that just made them, where a wider
        // one would wait for those to reach the cache.
        uint64_t word;
        if (d == 1) {
            word = uint64_t{*src} * 0x0101010101010101u;
        } else if (d == 2) {
            uint16_t two;
            std::memcpy(&two, src, 2);
            word = uint64_t{two} * 0x0001000100010001u;
        } else if (d == 4) {
            uint32_t four;
            std::memcpy(&four, src, 4);
            word = uint64_t{four} * 0x0000000100000001u;
        } else {
            std::memcpy(&word, src, 8);
            word &= ~uint64_t{0} >> (64 - 8 * d);
            word |= word << (8 * d);
        }
        // Whole repeats that fit a word, for d of 0 to 7.
        static constexpr uint8_t steps[8] = {0, 8, 8, 6, 8, 5, 6, 7};
        const uint32_t step = steps[d];
        for (uint32_t j = 0; j < length; j += step)
            std::memcpy(dst + j, &word, 8);
    } else {
        for (uint32_t j = 0; j < length; j++)
            dst[j] = src[j];
    }
}

// A copy that reaches back before the first byte of the output, held in out's own buffer: the
// window's bytes there are the ring's starting zeros. back bytes are output so far.
[[gnu::noinline]] void copy_from_start(uint8_t* dst, uint32_t d, uint32_t length, uint32_t back) {
    const uint8_t* src = dst - back; // the output's first byte
    for (uint32_t j = 0; j < length; j++)
        dst[j] = back + j >= d ? src[back + j - d] : 0;
}

// The token loop over either reader; returns the bytes produced.
template <typename Bits> uint32_t decode_tokens(Bits* r, Run* run, uint32_t size) {
    uint8_t* at = run->at;
    uint32_t produced = 0;
    while (produced < size) {
        if (at >= run->limit) at = hand_on(run, at);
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
            *at++ = static_cast<uint8_t>(value);
            produced++;
            continue;
        }
        const auto field = static_cast<uint32_t>(value);
        const uint32_t from = field >> 4;
        if (from == 0) break;
        uint32_t length = (field & 15) + 3;
        if (length > size - produced) length = size - produced;
        // The byte at `at` goes to ring position produced + 1: from lies d bytes behind it,
        // 1 to a whole window (the oldest byte of the ring, at the very position written).
        const uint32_t d = ((produced - from) & LZSS_MASK) + 1;
        produced += length;
        const auto back = static_cast<uint32_t>(at - run->start);
        if (d > back) {
            copy_from_start(at, d, length, back);
        } else if (d >= length) {
            // The bytes copied all lie behind the copy: 32 of them moved at once, loaded before
            // any is stored.
            uint8_t moved[32];
            std::memcpy(moved, at - d, 32);
            std::memcpy(at, moved, 32);
        } else {
            copy_repeating(at, d, length);
        }
        at += length;
    }
    run->at = at;
    return produced;
}

} // namespace

uint32_t lzss_decode_with(Stream* in, Stream* out, uint32_t size, uint8_t* state) {
    if (size == 0) return 0; // nothing to produce, so nothing is read
    // Into out's own buffer when it has room for size bytes and the slack past them.
    Run run = {};
    run.out = out;
    MemRoom room = {.next = nullptr, .end = nullptr};
    if (mem_stream_room(out, &room) &&
        static_cast<uint64_t>(room.end - room.next) >= uint64_t{size} + LZSS_DECODE_SLACK) {
        run.start = run.floor = run.at = room.next;
        run.limit = room.end; // never reached
    } else {
        run.state = run.start = state;
        run.floor = run.at = state + LZSS_WINDOW;
        run.limit = run.floor + STRETCH;
    }
    uint32_t produced = 0;
    MemSpan span;
    if (mem_stream_unread(in, &span)) {
        BitReader r = bit_reader_over(span.next, span.end);
        produced = decode_tokens(&r, &run, size);
        // The stream is left where single reads would have left it, in steps a seek can carry.
        for (uint64_t left = bit_reader_fetched(&r); left > 0;) {
            uint64_t step = left < INT32_MAX ? left : INT32_MAX;
            stream_seek(in, static_cast<int32_t>(step), 1);
            left -= step;
        }
    } else {
        BitStream bits = {.accumulator = 0, .pending = 0, .stream = in};
        produced = decode_tokens(&bits, &run, size);
    }
    // What is left of the stretch goes out; bytes decoded into out's buffer become its content.
    const auto left = static_cast<uint32_t>(run.at - run.floor);
    if (run.state) {
        if (left > 0) stream_write(run.floor, 1, left, out);
    } else {
        mem_stream_wrote(out, left);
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
