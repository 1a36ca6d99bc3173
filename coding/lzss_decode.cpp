// LZSS decoding. The window ring doubles as the output buffer: bytes are decoded into it and
// handed to out a stretch at a time, whenever the write position wraps and at the end. A memory
// stream is read in place; any other stream one byte at a time, exactly as far as the tokens go.
#include <cstdint>
#include <cstring>

#include "coding/lzss.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

constexpr uint32_t WINDOW = 8192;
constexpr uint32_t MASK = WINDOW - 1;

// Compressed bytes taken one stream_getc at a time. Bits are taken like a bit stream reader
// takes them: a byte is fetched only when one of its bits is wanted, so the input stops just
// past the last token used, and a read that meets the end keeps what it fetched.
struct StreamBits {
    Stream* stream;
    uint32_t accumulator;
    int pending;

    // The next count bits (at most 24), or -1 when the data ends first.
    int32_t take(int count) {
        while (pending < count) {
            int byte = stream_getc(stream);
            if (byte < 0) return -1;
            accumulator = (accumulator << 8) | static_cast<uint32_t>(byte);
            pending += 8;
        }
        pending -= count;
        uint32_t result = accumulator >> pending;
        accumulator &= (1u << pending) - 1;
        return static_cast<int32_t>(result);
    }

    // Whether count bits are there without a fetch; this reader never fetches ahead.
    bool ready(int count) const { return pending >= count; }

    // count bits known to be there.
    int32_t take_ready(int count) {
        pending -= count;
        uint32_t result = accumulator >> pending;
        accumulator &= (1u << pending) - 1;
        return static_cast<int32_t>(result);
    }
};

// Compressed bytes read in place from a memory stream's buffer (next..end). Whole bytes are
// loaded ahead into a 64-bit accumulator; how far a byte-at-a-time reader would have come
// follows from the bits used, and is where the stream is left (finish_in_place).
struct BufferBits {
    const uint8_t* next;
    const uint8_t* end;
    uint64_t accumulator; // the low `pending` bits are still to be taken
    int pending;
    bool ran_out; // a take met the end: a byte-at-a-time reader has fetched every byte

    int32_t take(int count) {
        if (pending < count) {
            while (pending <= 56 && next != end) {
                accumulator = (accumulator << 8) | *next++;
                pending += 8;
            }
            if (pending < count) {
                ran_out = true;
                return -1;
            }
        }
        pending -= count;
        return static_cast<int32_t>((accumulator >> pending) & ((uint32_t{1} << count) - 1));
    }

    // Loads ahead until count (at most 56) bits are there; false when the data ends first.
    // Eight bytes at a time while they last, which is what keeps a token to one test here.
    bool ready(int count) {
        if (pending >= count) return true;
        if (end - next >= 8) {
            uint64_t word = 0;
            for (int i = 0; i < 8; i++) word = (word << 8) | next[i];
            // Whole bytes only, and never a shift by the full width: 56 to 63 bits afterwards.
            int bytes = (63 - pending) >> 3;
            accumulator = (accumulator << (8 * bytes)) | (word >> (64 - 8 * bytes));
            next += bytes;
            pending += 8 * bytes;
            return true;
        }
        while (pending <= 56 && next != end) {
            accumulator = (accumulator << 8) | *next++;
            pending += 8;
        }
        return pending >= count;
    }

    // count bits known to be there.
    int32_t take_ready(int count) {
        pending -= count;
        return static_cast<int32_t>((accumulator >> pending) & ((uint32_t{1} << count) - 1));
    }
};

// Hands window[from..to) to out; the results of writes are not looked at.
inline void emit(Stream* out, const uint8_t* window, uint32_t from, uint32_t to) {
    if (to > from) stream_write(window + from, 1, to - from, out);
}

// Room past the ring's end, so that the fixed-size moves below stay inside the allocation.
// Nothing ever reads it as part of the ring.
constexpr uint32_t SLACK = 32;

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
        if (r->ready(18)) {
            flag = r->take_ready(1);
            value = r->take_ready(flag == 1 ? 8 : 17);
        } else {
            flag = r->take(1);
            if (flag < 0) break;
            value = r->take(flag == 1 ? 8 : 17);
            // Position and length code are one 17-bit field: a read that fails on either
            // fails on both, and ends the output either way.
            if (value < 0) break;
        }
        if (flag == 1) {
            window[w++] = static_cast<uint8_t>(value);
            produced++;
            if (w == WINDOW) {
                emit(out, window, flushed, WINDOW);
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
        if (from + length <= WINDOW && w + length < WINDOW) {
            if (from + length <= w || from >= w + length) {
                copy_apart(window, from, w, length);
            } else if (from > w) {
                // Reads stay ahead of the bytes written: the forward copy of a memmove.
                std::memmove(window + w, window + from, length);
            } else {
                // A copy from d bytes behind w repeats those d bytes. They are all written
                // already, so each byte is taken from them directly rather than from the byte
                // just stored: the same bytes, without waiting on every store.
                uint32_t d = w - from;
                const uint8_t* src = window + from;
                uint8_t* dst = window + w;
                if (d == 1) {
                    std::memset(dst, *src, length);
                } else {
                    for (uint32_t j = 0, k = 0; j < length; j++) {
                        dst[j] = src[k];
                        if (++k == d) k = 0;
                    }
                }
            }
            w += length;
            continue;
        }
        for (uint32_t j = 0; j < length; j++) {
            window[w++] = window[(from + j) & MASK];
            if (w == WINDOW) {
                emit(out, window, flushed, WINDOW);
                w = flushed = 0;
            }
        }
    }
    emit(out, window, flushed, w);
    return produced;
}

// The buffer of a memory stream from its current position, or false for any other stream (or
// one whose position cannot be trusted).
bool buffer_from_position(Stream* in, const uint8_t** next, const uint8_t** end) {
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(in, &size);
    int32_t position = stream_tell(in);
    if (!data || position < 0 || static_cast<uint32_t>(position) > size || size > INT32_MAX)
        return false;
    *next = data + position;
    *end = data + size;
    return true;
}

} // namespace

uint32_t lzss_decode(Stream* in, Stream* out, uint32_t size) {
    auto* window = static_cast<uint8_t*>(alloc_zeroed(WINDOW + SLACK, 1));
    if (!window) return 0;
    uint32_t produced = 0;
    // The first byte goes through the stream in any case: it tells whether there is anything to
    // read at all (an unreadable memory stream gives none).
    int first = size != 0 ? stream_getc(in) : -1;
    const uint8_t* start = nullptr;
    const uint8_t* end = nullptr;
    if (first < 0) {
        emit(out, window, 1, 1);
    } else if (buffer_from_position(in, &start, &end)) {
        BufferBits r = {.next = start, .end = end, .accumulator = static_cast<uint64_t>(first),
                        .pending = 8, .ran_out = false};
        produced = decode_tokens(&r, out, window, size);
        // Where single reads would have left the stream: every byte after a take met the end,
        // else the bytes up to the last bit used (the first one was read already).
        uint64_t used = uint64_t(r.next - start) * 8 + 8 - uint64_t(r.pending);
        int64_t taken = r.ran_out ? end - start : int64_t((used + 7) / 8) - 1;
        stream_seek(in, static_cast<int32_t>(stream_tell(in) + taken), 0);
    } else {
        StreamBits r = {.stream = in, .accumulator = static_cast<uint32_t>(first), .pending = 8};
        produced = decode_tokens(&r, out, window, size);
    }
    alloc_free(window);
    return produced;
}
