// LZSS decoding. The window ring doubles as the output buffer: bytes are decoded into it and
// handed to out a stretch at a time, whenever the write position wraps and at the end. A memory
// stream is read in place; any other stream one byte at a time, exactly as far as the tokens go.
#include <cstdint>

#include "coding/lzss.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

constexpr uint32_t WINDOW = 8192;
constexpr uint32_t MASK = WINDOW - 1;

// The compressed bytes: a stretch of a memory stream's buffer (next..end), or, with no
// stretch, single stream_getc calls. Bits are taken like a bit stream reader takes them: a byte
// is fetched only when one of its bits is wanted, so the input stops just past the last token
// used, and a read that meets the end keeps what it fetched.
struct TokenReader {
    const uint8_t* next;
    const uint8_t* end;
    Stream* stream; // null when reading in place
    uint32_t accumulator;
    int pending;
};

// The next count bits (at most 24), or -1 when the data ends first.
inline int32_t take_bits(TokenReader* r, int count) {
    while (r->pending < count) {
        int byte;
        if (r->next != r->end)
            byte = *r->next++;
        else if (r->stream)
            byte = stream_getc(r->stream);
        else
            byte = -1;
        if (byte < 0) return -1;
        r->accumulator = (r->accumulator << 8) | static_cast<uint32_t>(byte);
        r->pending += 8;
    }
    r->pending -= count;
    uint32_t result = r->accumulator >> r->pending;
    r->accumulator &= (1u << r->pending) - 1;
    return static_cast<int32_t>(result);
}

// Hands window[from..to) to out; the results of writes are not looked at.
inline void emit(Stream* out, const uint8_t* window, uint32_t from, uint32_t to) {
    if (to > from) stream_write(window + from, 1, to - from, out);
}

// Sets up r to read in from its current position. The first byte is read through the stream in
// any case: it tells whether there is anything to read at all (an unreadable memory stream
// gives none), and after it a memory stream's buffer is taken from its position on.
bool start_reading(TokenReader* r, Stream* in) {
    *r = TokenReader{.next = nullptr, .end = nullptr, .stream = in, .accumulator = 0, .pending = 0};
    int first = stream_getc(in);
    if (first < 0) return false;
    r->accumulator = static_cast<uint32_t>(first);
    r->pending = 8;
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(in, &size);
    int32_t position = stream_tell(in);
    if (data && position >= 0 && static_cast<uint32_t>(position) <= size && size <= INT32_MAX) {
        r->next = data + position;
        r->end = data + size;
        r->stream = nullptr;
    }
    return true;
}

// Leaves a memory stream read in place where single reads would have left it.
void finish_reading(TokenReader* r, Stream* in, const uint8_t* start) {
    if (r->stream || !start) return;
    int32_t position = stream_tell(in) + static_cast<int32_t>(r->next - start);
    stream_seek(in, position, 0);
}

} // namespace

uint32_t lzss_decode(Stream* in, Stream* out, uint32_t size) {
    auto* window = static_cast<uint8_t*>(alloc_zeroed(WINDOW, 1));
    if (!window) return 0;

    uint32_t produced = 0;
    uint32_t w = 1;       // next window position written
    uint32_t flushed = 1; // window[flushed..w) is decoded but not yet handed to out
    TokenReader r;
    const uint8_t* start = nullptr;
    if (size != 0 && start_reading(&r, in)) {
        start = r.next;
        while (produced < size) {
            int32_t flag = take_bits(&r, 1);
            if (flag < 0) break;
            if (flag == 1) {
                int32_t byte = take_bits(&r, 8);
                if (byte < 0) break;
                window[w++] = static_cast<uint8_t>(byte);
                produced++;
                if (w == WINDOW) {
                    emit(out, window, flushed, WINDOW);
                    w = flushed = 0;
                }
                continue;
            }
            // Position and length code are one 17-bit field: a read that fails on either
            // fails on both, and ends the output either way.
            int32_t field = take_bits(&r, 17);
            if (field < 0) break;
            uint32_t from = static_cast<uint32_t>(field) >> 4;
            if (from == 0) break;
            uint32_t length = (static_cast<uint32_t>(field) & 15) + 3;
            if (length > size - produced) length = size - produced;
            produced += length;
            if (from + length <= WINDOW && w + length < WINDOW) {
                // Neither side wraps; byte by byte, so that a copy from just behind w repeats.
                for (uint32_t j = 0; j < length; j++)
                    window[w + j] = window[from + j];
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
        finish_reading(&r, in, start);
    }
    emit(out, window, flushed, w);
    alloc_free(window);
    return produced;
}
