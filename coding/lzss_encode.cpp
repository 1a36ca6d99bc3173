// LZSS encoding over an 8192-byte window and an 18-byte lookahead. The stream is fixed to the
// last bit by the search rule: of the positions in the hash chain of the lookahead's first three
// bytes, newest first, the first with the longest match (at most the lookahead), no match below
// 3 bytes. Everything here does that same work cheaply, and the tests hold it byte for byte to a
// plain transcription of the rule (tests/core/lzss_reference.cpp): a memory stream is read in
// place, the output is packed into a local buffer, candidates are turned away by single byte
// compares, and walks that cannot change the result are cut short.
#include <bit>
#include <cstdint>
#include <cstring>

#include "coding/lzss.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

constexpr uint32_t LOOKAHEAD = 18;
// Window positions below MIRROR are kept a second time after the window's end, so that the
// bytes from any position onwards (up to MIRROR of them) lie in one piece without wrapping.
constexpr uint32_t MIRROR = 32;
constexpr uint32_t OUT_BUFFER = 8192;

// The chains. A position joins its chain when it is the first lookahead byte and leaves it when
// the input byte that overwrites it is due, 8174 steps later; position 0 never joins. Its three
// bytes do not change meanwhile, so a chain holds exactly the filled positions 1 to REACH
// behind the lookahead whose three bytes share its hash, newest first. Only positions with the
// lookahead's very three bytes can match 3 bytes or more, so which other positions share their
// chain changes no result: the chains here are keyed by a stronger hash of the three bytes than
// the format's ((b0 << 10) ^ (b1 << 5) ^ b2, which drops five bits of b0), so that a chain
// rarely mixes in other bytes, and they are cut at REACH when walked rather than unlinked. Their
// entries are input indices mod 65536 ("stamps"), from which the distance behind the lookahead
// follows; a stamp's window position is (stamp + 1) mod 8192.
constexpr uint32_t REACH = LZSS_WINDOW - LOOKAHEAD;
constexpr uint32_t STAMPS = 0xFFFF;
constexpr uint32_t HASH_BITS = 14;
// Every SWEEP steps, entries out of reach are set to FAR behind. Between sweeps an entry ages by
// at most SWEEP, so none is ever 65536 or more behind (REACH + SWEEP and FAR + SWEEP are both
// less), and none can come to look recent again.
constexpr uint32_t SWEEP = 32768;
constexpr uint32_t FAR = 16384;

struct EncoderState {
    uint8_t window[LZSS_WINDOW + MIRROR];
    uint16_t head[1u << HASH_BITS]; // per hash: the newest stamp
    uint16_t older[LZSS_WINDOW];    // per window position: the next older stamp of the same hash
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

// The chains' hash of the three bytes at b (multiplicative, on all 24 bits).
inline uint32_t hash_of(const uint8_t* b) {
    uint32_t v = b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16;
    return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
}

inline void store(EncoderState* e, uint32_t p, uint8_t byte) {
    e->window[p] = byte;
    if (p < MIRROR) e->window[LZSS_WINDOW + p] = byte;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Number of equal leading bytes of a and b, at most limit (at most 18; both readable 24 bytes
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
        while (k < limit && a[k] == b[k])
            k++;
    }
    return k < limit ? k : limit;
}

// The search. Walking the lookahead's own chain is the rule, and for most data a short walk.
// But a chain can hold thousands of positions that all match a few bytes (inside a flat or
// periodic stretch) and of which none or few become longer. Once a match of `best` bytes is known,
// a longer candidate c agrees with the lookahead in bytes 0..best, hence has the lookahead's
// bytes j..j+2 at c + j for every anchor j <= best - 2, and turns up as q - j for q in the chain
// of those three bytes. That chain, newest first, gives the candidates in the same order, except
// for those whose anchor position is in no chain: inside the lookahead (the j nearest
// candidates) or position 0; they are looked at in their place in the order. So a long walk may
// go on along the chain of another anchor, from the distance it has reached: the candidates
// before it were all looked at, and the first candidate of the greatest length is the same as
// on the plain walk.
constexpr uint32_t FIRST_REVIEW = 32; // steps on one chain before other anchors are weighed
constexpr uint32_t PROBE = 8;         // steps taken on each other chain to weigh it

struct Search {
    const EncoderState* e;
    const uint8_t* s; // the lookahead, in one piece
    uint32_t cur;     // its window position
    uint32_t stamp;   // its stamp
    uint32_t look;
    uint32_t reach; // how far back positions have been filled, at most REACH
    uint32_t best;
    uint32_t position;
    uint32_t anchor;
    uint32_t walked; // every candidate up to this distance has been looked at
    uint32_t steps;  // chain steps taken on the current anchor
    uint32_t review; // steps at which other anchors are weighed next
};

// Takes candidate c (a window position within reach) when it is longer than the best so far.
inline bool improves(Search* x, uint32_t c) {
    const uint8_t* t = x->e->window + c;
    const uint8_t* s = x->s;
    if (t[x->best] != s[x->best] || t[0] != s[0] || t[1] != s[1]) return false;
    uint32_t k = common_prefix(t, s, x->look);
    if (k <= x->best) return false;
    x->best = k;
    x->position = c;
    return true;
}

// How far back the candidates of anchor j reach within PROBE chain steps; past reach when its
// chain ends sooner.
uint32_t probe(const Search* x, uint32_t j) {
    const EncoderState* e = x->e;
    uint32_t q = e->head[hash_of(x->s + j)];
    for (uint32_t n = 0;; n++) {
        uint32_t d = ((x->stamp - q) & STAMPS) + j;
        if (d > x->reach) return x->reach + 1;
        if (n == PROBE) return d;
        q = e->older[(q + 1) & LZSS_MASK];
    }
}

// Weighs the other anchors after a long walk: the one whose chain covers the most distance per
// step, when that is at least twice what the current chain has covered so far.
bool change_anchor(Search* x) {
    x->review = x->steps * 2;
    uint32_t anchor = x->anchor;
    uint64_t covered = x->walked; // distance per step: covered / steps
    uint64_t steps = x->steps;
    for (uint32_t j = 0; j + 2 <= x->best; j++) {
        if (j == x->anchor) continue;
        uint32_t reached = probe(x, j);
        if (reached > x->reach) {
            anchor = j;
            break;
        }
        if (uint64_t(reached) * steps > 2 * covered * PROBE) {
            anchor = j;
            covered = reached;
            steps = PROBE;
        }
    }
    if (anchor == x->anchor) return false;
    x->anchor = anchor;
    x->steps = 0;
    x->review = FIRST_REVIEW;
    return true;
}

enum WalkEnd { WALKED, DONE, RESTART };

// After an improvement: the anchor whose chain begins farthest back, when that lies beyond
// the distance walked (none of its positions would be met again).
inline bool skip_ahead(Search* x) {
    uint32_t anchor = x->anchor;
    uint32_t farthest = x->walked;
    for (uint32_t j = 0; j + 2 <= x->best; j++) {
        uint32_t first = ((x->stamp - x->e->head[hash_of(x->s + j)]) & STAMPS) + j;
        if (first > farthest) {
            farthest = first;
            anchor = j;
        }
    }
    if (anchor == x->anchor) return false;
    x->anchor = anchor;
    x->steps = 0;
    x->review = FIRST_REVIEW;
    return true;
}

// One walk on the current anchor, from beyond the distance walked, in the plain walk's order.
WalkEnd walk(Search* x) {
    const uint32_t a = x->anchor;
    const uint32_t reach = x->reach;
    for (uint32_t d = x->walked + 1; d <= a && d <= reach; d++) {
        uint32_t c = (x->cur - d) & LZSS_MASK;
        if (c != 0 && improves(x, c) && x->best == x->look) return DONE;
        x->walked = d;
    }
    // Position 0 lies cur positions behind; its candidate comes in that place.
    const uint32_t zero = x->cur + a; // distance of that candidate
    bool zero_pending = a > 0 && x->cur >= 1 && zero <= reach && zero > x->walked;
    const EncoderState* e = x->e;
    for (uint32_t q = e->head[hash_of(x->s + a)];; q = e->older[(q + 1) & LZSS_MASK]) {
        uint32_t d = ((x->stamp - q) & STAMPS) + a;
        if (zero_pending && d > zero) {
            zero_pending = false;
            if (improves(x, (0 - a) & LZSS_MASK) && x->best == x->look) return DONE;
            x->walked = zero;
        }
        if (d > reach) break; // this candidate and all older ones are out of reach
        if (d <= x->walked) continue;
        uint32_t c = (q + 1 - a) & LZSS_MASK;
        bool better = c != 0 && improves(x, c);
        if (better && x->best == x->look) return DONE;
        x->walked = d;
        if (better && skip_ahead(x)) return RESTART;
        if (++x->steps >= x->review && x->best >= 3 && change_anchor(x)) return RESTART;
    }
    if (zero_pending && improves(x, (0 - a) & LZSS_MASK) && x->best == x->look) return DONE;
    return WALKED;
}

// The first candidate, newest first, of the longest match of at least 3 bytes; 2 when none.
uint32_t find_match(const EncoderState* e, uint32_t cur, uint32_t stamp, uint32_t look,
                    uint32_t reach, uint32_t* best_position) {
    Search x = {.e = e,
                .s = e->window + cur,
                .cur = cur,
                .stamp = stamp,
                .look = look,
                .reach = reach,
                .best = 2,
                .position = 0,
                .anchor = 0,
                .walked = 0,
                .steps = 0,
                .review = FIRST_REVIEW};
    while (walk(&x) == RESTART) {
    }
    *best_position = x.position;
    return x.best;
}

// Sets every chain entry that is out of reach to FAR behind.
void sweep_chains(EncoderState* e, uint32_t stamp) {
    const uint16_t far = static_cast<uint16_t>((stamp - FAR) & STAMPS);
    for (uint16_t& v : e->head)
        v = ((stamp - v) & STAMPS) > REACH ? far : v;
    for (uint16_t& v : e->older)
        v = ((stamp - v) & STAMPS) > REACH ? far : v;
}

// Sets up the source to read in from its current position: a memory stream's bytes in place,
// any other stream through stream_getc.
void start_reading(ByteSource* s, Stream* in) {
    MemSpan span;
    if (mem_stream_unread(in, &span))
        *s = ByteSource{.next = span.next, .end = span.end, .stream = nullptr};
    else
        *s = ByteSource{.next = nullptr, .end = nullptr, .stream = in};
}

// A memory stream read in place is left at its end, where reading it to its end leaves it.
void finish_reading(ByteSource* s, Stream* in) {
    if (!s->stream) stream_seek(in, 0, 2);
}

} // namespace

uint32_t lzss_encode(Stream* in, Stream* out) {
    auto* e = static_cast<EncoderState*>(alloc_new(sizeof(EncoderState)));
    if (!e) return 0;
    std::memset(e->window, 0, sizeof e->window);
    // Every entry out of reach: the chains are empty.
    const uint16_t far = static_cast<uint16_t>((0 - FAR) & STAMPS);
    for (uint16_t& v : e->head)
        v = far;
    for (uint16_t& v : e->older)
        v = far;

    BitSink bits = {.buffer = e->out, .used = 0, .accumulator = 0, .pending = 0, .stream = out};
    ByteSource src;
    start_reading(&src, in);
    uint32_t look = 0;
    while (look < LOOKAHEAD) {
        int byte = next_byte(&src);
        if (byte < 0) break;
        look++;
        store(e, look, static_cast<uint8_t>(byte));
    }
    uint32_t count = look;

    uint32_t cur = 1;
    uint32_t stamp = 0; // input index of cur, mod 65536
    uint32_t reach = 0;
    while (look > 0) {
        uint32_t position = 0;
        uint32_t length = look >= 3 ? find_match(e, cur, stamp, look, reach, &position) : 2;
        if (length <= 2) {
            put_bits(&bits, 9, 0x100u | e->window[cur]);
            length = 1;
        } else {
            put_bits(&bits, 18, position << 4 | (length - 3));
        }

        for (; length > 0; length--) {
            uint32_t p = (cur + LOOKAHEAD) & LZSS_MASK;
            int byte = next_byte(&src);
            if (byte >= 0) {
                store(e, p, static_cast<uint8_t>(byte));
                look++;
                count++;
            }
            if (cur != 0) {
                uint32_t h = hash_of(e->window + cur);
                e->older[cur] = e->head[h];
                e->head[h] = static_cast<uint16_t>(stamp);
            }
            cur = (cur + 1) & LZSS_MASK;
            stamp = (stamp + 1) & STAMPS;
            look--;
            if (reach < REACH) reach++;
            if ((stamp & (SWEEP - 1)) == 0) sweep_chains(e, stamp);
        }
    }

    put_bits(&bits, 18, 0);
    finish_bits(&bits);
    finish_reading(&src, in);
    alloc_free(e);
    return count;
}
