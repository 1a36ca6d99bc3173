// LZSS encoding with hash chains over an 8192-byte window and an 18-byte lookahead. The output
// is fixed to the last bit by the search rule (every candidate from the chain's head, strictly
// longer replaces, stop once the whole lookahead is matched), so speed comes only from doing
// the same work cheaply: a memory stream is read in place, the output is packed into a local
// buffer, and a candidate is turned away by single byte compares before any full compare.
#include <bit>
#include <cstdint>
#include <cstring>

#include "coding/lzss.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

constexpr uint32_t WINDOW = 8192;
constexpr uint32_t MASK = WINDOW - 1;
constexpr uint32_t LOOKAHEAD = 18;
// Window positions below MIRROR are kept a second time after the window's end, so that the
// bytes from any position onwards (up to MIRROR of them) lie in one piece without wrapping.
constexpr uint32_t MIRROR = 32;
constexpr uint32_t OUT_BUFFER = 8192;

struct EncoderState {
    uint8_t window[WINDOW + MIRROR];
    // Chains of window positions by hash; 0 ends a chain (position 0 is never in one).
    uint16_t head[WINDOW];
    uint16_t newer[WINDOW];
    uint16_t older[WINDOW];
    uint8_t out[OUT_BUFFER + 8];
};

// Where the plain bytes come from: a stretch of a memory stream's buffer, or stream_getc.
struct ByteSource {
    const uint8_t* next;
    const uint8_t* end;
    Stream* stream; // null when reading in place
};

inline int next_byte(ByteSource* s) {
    if (s->next != s->end) return *s->next++;
    return s->stream ? stream_getc(s->stream) : -1;
}

// Bits packed most significant first into state->out, handed to the stream when it fills.
struct BitSink {
    uint8_t* buffer;
    uint32_t used;
    uint64_t accumulator; // only the low `pending` bits are still to be written
    int pending;
    Stream* stream;
};

inline void put_bits(BitSink* s, int count, uint32_t value) {
    s->accumulator = (s->accumulator << count) | value;
    s->pending += count;
    while (s->pending >= 8) {
        s->pending -= 8;
        s->buffer[s->used++] = static_cast<uint8_t>(s->accumulator >> s->pending);
    }
    if (s->used >= OUT_BUFFER) {
        stream_write(s->buffer, 1, s->used, s->stream);
        s->used = 0;
    }
}

// The last bits padded with zeros to a whole byte, and everything handed to the stream.
void finish_bits(BitSink* s) {
    if (s->pending > 0)
        s->buffer[s->used++] = static_cast<uint8_t>(s->accumulator << (8 - s->pending));
    if (s->used > 0) stream_write(s->buffer, 1, s->used, s->stream);
    s->used = 0;
    s->pending = 0;
}

inline uint32_t hash_at(const uint8_t* window, uint32_t q) {
    return ((window[q] & 7u) << 10 ^ static_cast<uint32_t>(window[q + 1]) << 5 ^ window[q + 2]) &
           MASK;
}

inline void store(EncoderState* e, uint32_t p, uint8_t byte) {
    e->window[p] = byte;
    if (p < MIRROR) e->window[WINDOW + p] = byte;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Number of equal leading bytes of a and b, at most limit (at most 15; both readable 16 bytes
// on). On a little-endian machine the lowest set bit of two words' XOR lies in their first
// differing byte.
inline uint32_t common_prefix(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (k < limit) {
            uint64_t diff = load64(a + k) ^ load64(b + k);
            if (diff != 0) {
                k += static_cast<uint32_t>(std::countr_zero(diff)) >> 3;
                break;
            }
            k += 8;
        }
    } else {
        while (k < limit && a[k] == b[k]) k++;
    }
    return k < limit ? k : limit;
}

// The search: the first candidate, newest first, of the longest match of at least 3 bytes.
// A candidate can only win when it agrees with the lookahead at index best (the byte that
// would make it longer) and in its first three bytes, so those are compared first.
inline uint32_t find_match(const EncoderState* e, uint32_t cur, uint32_t look,
                           uint32_t* best_position) {
    const uint8_t* w = e->window;
    const uint8_t* s = w + cur;
    uint32_t best = 2;
    uint32_t position = 0;
    for (uint32_t c = e->head[hash_at(w, cur)]; c != 0; c = e->older[c]) {
        const uint8_t* t = w + c;
        if (t[best] != s[best] || t[0] != s[0] || t[1] != s[1] || t[2] != s[2]) continue;
        uint32_t k = common_prefix(t + 3, s + 3, look - 3) + 3;
        if (k > best) {
            best = k;
            position = c;
            if (k == look) break;
        }
    }
    *best_position = position;
    return best;
}

inline void unlink_position(EncoderState* e, uint32_t p) {
    uint32_t older = e->older[p];
    uint32_t newer = e->newer[p];
    if (older != 0) e->newer[older] = static_cast<uint16_t>(newer);
    if (newer != 0) e->older[newer] = static_cast<uint16_t>(older);
    uint32_t h = hash_at(e->window, p);
    if (e->head[h] == p) e->head[h] = static_cast<uint16_t>(older);
    e->older[p] = 0;
    e->newer[p] = 0;
}

inline void insert_position(EncoderState* e, uint32_t q) {
    uint32_t h = hash_at(e->window, q);
    uint32_t first = e->head[h];
    e->older[q] = static_cast<uint16_t>(first);
    if (first != 0) e->newer[first] = static_cast<uint16_t>(q);
    e->newer[q] = 0;
    e->head[h] = static_cast<uint16_t>(q);
}

// Sets up the source to read in from its current position. The first byte goes through the
// stream in any case: it tells whether there is anything to read (an unreadable memory stream
// gives none), and after it a memory stream's buffer is taken from its position on.
int start_reading(ByteSource* s, Stream* in) {
    *s = ByteSource{.next = nullptr, .end = nullptr, .stream = in};
    int first = stream_getc(in);
    if (first < 0) return -1;
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(in, &size);
    int32_t position = stream_tell(in);
    if (data && position >= 0 && static_cast<uint32_t>(position) <= size && size <= INT32_MAX) {
        s->next = data + position;
        s->end = data + size;
        s->stream = nullptr;
    }
    return first;
}

// A memory stream read in place is left at its end, where reading it to its end leaves it.
void finish_reading(ByteSource* s, Stream* in, bool started) {
    if (started && !s->stream) stream_seek(in, 0, 2);
}

} // namespace

uint32_t lzss_encode(Stream* in, Stream* out) {
    auto* e = static_cast<EncoderState*>(alloc_new(sizeof(EncoderState)));
    if (!e) return 0;
    std::memset(e->window, 0, sizeof e->window);
    std::memset(e->head, 0, sizeof e->head);
    std::memset(e->newer, 0, sizeof e->newer);
    std::memset(e->older, 0, sizeof e->older);

    BitSink bits = {.buffer = e->out, .used = 0, .accumulator = 0, .pending = 0, .stream = out};
    ByteSource src;
    int first = start_reading(&src, in);
    bool started = first >= 0;
    uint32_t count = 0;
    uint32_t look = 0;
    if (started) {
        store(e, 1, static_cast<uint8_t>(first));
        look = 1;
        while (look < LOOKAHEAD) {
            int byte = next_byte(&src);
            if (byte < 0) break;
            look++;
            store(e, look, static_cast<uint8_t>(byte));
        }
        count = look;
    }

    uint32_t cur = 1;
    while (look > 0) {
        uint32_t position = 0;
        uint32_t length = look >= 3 ? find_match(e, cur, look, &position) : 2;
        if (length <= 2) {
            put_bits(&bits, 9, 0x100u | e->window[cur]);
            length = 1;
        } else {
            put_bits(&bits, 18, position << 4 | (length - 3));
        }

        for (; length > 0; length--) {
            uint32_t p = (cur + LOOKAHEAD) & MASK;
            if (p != 0) unlink_position(e, p);
            int byte = next_byte(&src);
            if (byte >= 0) {
                store(e, p, static_cast<uint8_t>(byte));
                look++;
                count++;
            }
            if (cur != 0) insert_position(e, cur);
            cur = (cur + 1) & MASK;
            look--;
        }
    }

    put_bits(&bits, 18, 0);
    finish_bits(&bits);
    finish_reading(&src, in, started);
    alloc_free(e);
    return count;
}
