// LZSS encoding over an 8192-byte window and an 18-byte lookahead. The stream is fixed to the
// last bit by the search rule: of the positions in the hash chain of the lookahead's first three
// bytes, newest first, the first with the longest match (at most the lookahead), no match below
// 3 bytes. Everything here does that same work cheaply, and the tests hold it byte for byte to a
// plain transcription of the rule (tests/core/lzss_reference.cpp). The window ring is never
// built: the window holds the last input bytes, so the search looks at them where they lie in
// the input, a memory stream's buffer read in place or a buffer of ours that any other stream is
// read into a block at a time. The output is packed into a local buffer, candidates are turned
// away by single byte compares, walks that cannot change the result are cut short, and in
// stretches that repeat, positions that a later one stands for are passed over.
#include <bit>
#include <cstdint>
#include <cstring>

#include "coding/lzss.h"
#include "coding/lzss_parse.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

constexpr uint32_t LOOKAHEAD = 18;
// Compares read 8 bytes at a time, up to this far past the lookahead's start.
constexpr uint32_t READ_AHEAD = LOOKAHEAD + 8;
constexpr uint32_t OUT_BUFFER = 8192;
// A stream that is not read in place comes into a buffer of this size, which keeps the window's
// bytes before the lookahead when it is refilled.
constexpr uint32_t IN_BUFFER = 65536;

// The chains. A position joins its chain when it is the first lookahead byte and leaves it when
// the input byte that overwrites it is due, 8174 steps later; position 0 never joins. Its three
// bytes do not change meanwhile, so a chain holds exactly the filled positions 1 to REACH
// behind the lookahead whose three bytes share its hash, newest first. Only positions with the
// lookahead's very three bytes can match 3 bytes or more, so which other positions share their
// chain changes no result: the chains here are keyed by a stronger hash of the three bytes than
// the format's ((b0 << 10) ^ (b1 << 5) ^ b2, which drops five bits of b0), so that a chain
// rarely mixes in other bytes, and they are cut at REACH when walked rather than unlinked. Their
// entries are input indices mod 65536 ("stamps"), from which the distance behind the lookahead
// follows; a stamp's window position is (stamp + 1) mod 8192. A position whose three bytes run
// past the input's end joins no chain: no later lookahead of 3 bytes or more can match it. And
// in a stretch that repeats, a position is passed over when a later one stands for it (see the
// twins below).
constexpr uint32_t REACH = LZSS_WINDOW - LOOKAHEAD;
constexpr uint32_t STAMPS = 0xFFFF;
// Four chains for every position in reach: positions with other bytes rarely share a chain.
constexpr uint32_t HASH_BITS = 15;
// Every SWEEP steps (checked once per token, so up to 18 steps late), the heads out of reach
// are set to FAR behind (give or take 255 when the chains are emptied). Between sweeps a head
// ages by at most SWEEP + 18, so none is ever FAR + 255 + SWEEP + 18 or more behind. The links
// in older are never swept: a link is followed only from a stamp within reach, which joined at
// most REACH steps before and took the head of its hash then, so the stamp that it links to is
// less than REACH + FAR + 255 + SWEEP + 18 behind, below 65536, and cannot look recent again.
// (A stamp that stands for a twin takes the twin's link instead, or FAR behind when that is out
// of reach: no link is farther behind than a head.) A link of a position that did not join or
// was passed over is never followed, and needs no value.
constexpr uint32_t SWEEP = 45056;
constexpr uint32_t FAR = 9216;
static_assert(FAR - 255 > REACH && REACH + FAR + 255 + SWEEP + 18 < 65536);

struct EncoderState {
    uint16_t head[1u << HASH_BITS]; // per hash: the newest stamp
    uint16_t older[LZSS_WINDOW];    // per window position: the next older stamp of the same hash
    uint32_t sweep_at;              // the input index from which the heads are due a sweep
    uint8_t out[OUT_BUFFER + 8];
};

// The input as it is searched: bytes [data, end) in one piece, the lookahead among them with
// the window's bytes before it. For a stream read through stream_read, more are fetched into
// a buffer of IN_BUFFER bytes of ours while `more` holds.
struct Input {
    const uint8_t* data;
    const uint8_t* end;
    Stream* stream; // null when reading in place
    uint8_t* buffer;
    bool more;
};

// Makes READ_AHEAD bytes from p readable when the stream has them: the window's bytes before p
// and the unused ones after it move to the buffer's start, and the rest is filled. Returns p's
// new place.
const uint8_t* refill(Input* in, const uint8_t* p) {
    size_t kept_from = static_cast<size_t>(p - in->data);
    kept_from = kept_from > LZSS_WINDOW ? kept_from - LZSS_WINDOW : 0;
    size_t kept = static_cast<size_t>(in->end - in->data) - kept_from;
    std::memmove(in->buffer, in->data + kept_from, kept);
    p -= kept_from;
    p = in->buffer + (p - in->data);
    in->data = in->buffer;
    while (kept < IN_BUFFER) {
        uint32_t got =
            stream_read(in->buffer + kept, 1, static_cast<uint32_t>(IN_BUFFER - kept), in->stream);
        if (got == 0) {
            in->more = false;
            break;
        }
        kept += got;
    }
    in->end = in->buffer + kept;
    return p;
}

// Bits packed most significant first into state->out, 32 at a time, handed to the stream when
// it fills. A write that falls short is left on the stream's sticky error.
struct BitSink {
    uint8_t* buffer;
    uint32_t used;
    uint64_t accumulator; // only the low `pending` bits (fewer than 32) are still to be written
    int pending;
    Stream* stream;
};

inline void put_bits(BitSink* s, int count, uint32_t value) {
    s->accumulator = (s->accumulator << count) | value;
    s->pending += count;
    if (s->pending < 32) return;
    s->pending -= 32;
    const auto word = static_cast<uint32_t>(s->accumulator >> s->pending);
    uint8_t* b = s->buffer + s->used;
    b[0] = static_cast<uint8_t>(word >> 24);
    b[1] = static_cast<uint8_t>(word >> 16);
    b[2] = static_cast<uint8_t>(word >> 8);
    b[3] = static_cast<uint8_t>(word);
    s->used += 4;
    if (s->used >= OUT_BUFFER) {
        stream_write(s->buffer, 1, s->used, s->stream);
        s->used = 0;
    }
}

// The last bits padded with zeros to whole bytes, and everything handed to the stream.
void finish_bits(BitSink* s) {
    while (s->pending >= 8) {
        s->pending -= 8;
        s->buffer[s->used++] = static_cast<uint8_t>(s->accumulator >> s->pending);
    }
    if (s->pending > 0)
        s->buffer[s->used++] = static_cast<uint8_t>(s->accumulator << (8 - s->pending));
    if (s->used > 0) stream_write(s->buffer, 1, s->used, s->stream);
    s->used = 0;
    s->pending = 0;
}

// The chains' hash of the three bytes at b: multiplicative, on all 24 bits, which stand in the
// top three bytes of the word multiplied.
inline uint32_t hash_of(const uint8_t* b) {
    uint32_t v = static_cast<uint32_t>(b[0]) << 8 | static_cast<uint32_t>(b[1]) << 16 |
                 static_cast<uint32_t>(b[2]) << 24;
    return (v * 0x9E3779B1u) >> (32 - HASH_BITS);
}

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The same hash where a fourth byte may be read: on a little-endian machine one load, shifted.
inline uint32_t hash_of_readable(const uint8_t* b) {
    if constexpr (std::endian::native == std::endian::little)
        return ((load32(b) << 8) * 0x9E3779B1u) >> (32 - HASH_BITS);
    else
        return hash_of(b);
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

// The same within the last bytes of the input, where nothing past limit may be read.
inline uint32_t common_prefix_bytewise(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t k = 0;
    while (k < limit && a[k] == b[k])
        k++;
    return k;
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
    const uint8_t* s; // the lookahead, with at least `reach` bytes before it
    bool padded;      // 8 bytes readable past the lookahead's end (otherwise compares go bytewise)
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
    uint32_t start;  // the stamp on the anchor's chain that its walk goes on from
};

// Whether the candidate t may match the lookahead s in more than best bytes: it must agree in
// bytes 0 to best. Once best is 3 or more, the four bytes that end at byte best are compared at
// once (the chain's hash all but settles the first three); before, bytes 2, 0 and 1.
inline bool may_improve(const uint8_t* t, const uint8_t* s, uint32_t best) {
    if (best >= 3) return load32(t + best - 3) == load32(s + best - 3);
    return t[best] == s[best] && t[0] == s[0] && t[1] == s[1];
}

// Takes the candidate d bytes behind the lookahead (d within reach) when it is longer than the
// best so far.
inline bool improves(Search* x, uint32_t d) {
    const uint8_t* s = x->s;
    const uint8_t* t = s - d;
    if (!may_improve(t, s, x->best)) return false;
    uint32_t k = x->padded ? common_prefix(t, s, x->look) : common_prefix_bytewise(t, s, x->look);
    if (k <= x->best) return false;
    x->best = k;
    x->position = (x->cur - d) & LZSS_MASK;
    return true;
}

// How far back the candidates of anchor j reach within PROBE chain steps; past reach when its
// chain ends sooner. *start is where a walk on it would go on from: the first stamp met beyond
// the distance walked, or the last one met.
uint32_t probe(const Search* x, uint32_t j, uint32_t* start) {
    const EncoderState* e = x->e;
    uint32_t q = e->head[hash_of(x->s + j)];
    *start = q;
    for (uint32_t n = 0;; n++) {
        uint32_t d = ((x->stamp - q) & STAMPS) + j;
        if (d > x->reach) return x->reach + 1;
        if (n == PROBE) return d;
        q = e->older[(q + 1) & LZSS_MASK];
        if (d <= x->walked) *start = q;
    }
}

// The anchors weighed below are only the last WEIGHED ones of those a longer candidate must
// have: the last takes in the byte where the best match so far broke off, which is the likeliest
// to be rare, and weighing every anchor costs more than a better pick saves. Any anchor gives
// the same result, so which are weighed only changes how fast.
constexpr uint32_t WEIGHED = 4;

inline uint32_t first_weighed(const Search* x) {
    return x->best > WEIGHED + 1 ? x->best + 1 - WEIGHED - 2 : 0;
}

// Weighs the other anchors after a long walk by the chain steps that the rest of the walk
// would take on each: on the current anchor, the distance still to walk at the steps per
// distance seen so far; on another, at the rate its probe saw, the same distance and also the
// part of its chain up to the distance walked, which it must step over first. An anchor is
// taken when it would take less than half as many as the current one or the one taken before.
bool change_anchor(Search* x) {
    x->review = x->steps * 2;
    uint32_t anchor = x->anchor;
    const uint64_t rest = x->reach - x->walked;
    uint64_t covered = x->walked; // steps to take: rest * steps / covered
    uint64_t steps = x->steps;
    uint32_t start = 0;
    for (uint32_t j = first_weighed(x); j + 2 <= x->best; j++) {
        if (j == x->anchor) continue;
        uint32_t from = 0;
        uint32_t reached = probe(x, j, &from);
        if (reached > x->reach) {
            anchor = j;
            start = from;
            break;
        }
        const uint64_t ahead = x->reach - (reached < x->walked ? reached : x->walked);
        if (2 * uint64_t{PROBE} * ahead * covered < rest * steps * reached) {
            anchor = j;
            start = from;
            covered = uint64_t(reached) * rest;
            steps = uint64_t(PROBE) * ahead;
        }
    }
    if (anchor == x->anchor) return false;
    x->anchor = anchor;
    x->start = start;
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
    uint32_t start = 0;
    for (uint32_t j = first_weighed(x); j + 2 <= x->best; j++) {
        const uint32_t q = x->e->head[hash_of(x->s + j)];
        uint32_t first = ((x->stamp - q) & STAMPS) + j;
        if (first > farthest) {
            farthest = first;
            anchor = j;
            start = q;
        }
    }
    if (anchor == x->anchor) return false;
    x->anchor = anchor;
    x->start = start;
    x->steps = 0;
    x->review = FIRST_REVIEW;
    return true;
}

// One walk on the current anchor, from beyond the distance walked, in the plain walk's order.
WalkEnd walk(Search* x) {
    const uint32_t a = x->anchor;
    const uint32_t reach = x->reach;
    for (uint32_t d = x->walked + 1; d <= a && d <= reach; d++) {
        if (d != x->cur && improves(x, d) && x->best == x->look) return DONE;
        x->walked = d;
    }
    // Position 0 lies cur positions behind; its candidate comes in that place.
    const uint32_t zero = x->cur + a; // distance of that candidate
    bool zero_pending = a > 0 && x->cur >= 1 && zero <= reach && zero > x->walked;
    const EncoderState* e = x->e;
    for (uint32_t q = x->start;; q = e->older[(q + 1) & LZSS_MASK]) {
        uint32_t d = ((x->stamp - q) & STAMPS) + a;
        if (zero_pending && d > zero) {
            zero_pending = false;
            if (improves(x, zero) && x->best == x->look) return DONE;
            x->walked = zero;
        }
        if (d > reach) break; // this candidate and all older ones are out of reach
        if (d <= x->walked) continue;
        bool better = d != x->cur && improves(x, d);
        if (better && x->best == x->look) return DONE;
        x->walked = d;
        if (better && skip_ahead(x)) return RESTART;
        if (++x->steps >= x->review && x->best >= 3 && change_anchor(x)) return RESTART;
    }
    if (zero_pending && improves(x, zero) && x->best == x->look) return DONE;
    return WALKED;
}

// The first candidate, newest first, of the longest match of at least 3 bytes; 2 when none.
// Most walks are short, so the chain of the lookahead's own three bytes, which begins at stamp
// `first`, is walked plainly first; only a walk still going after PLAIN_STEPS steps goes on as
// the search above, from the distance it has reached and with the best match so far.
constexpr uint32_t PLAIN_STEPS = 16;

// Kept inline in both forms of the parse below: called out of line it costs 3 to 10 % of the
// encoding's time on most inputs.
[[gnu::always_inline]] inline uint32_t find_match(const EncoderState* e, const uint8_t* s,
                                                  bool padded, uint32_t cur, uint32_t stamp,
                                                  uint32_t look, uint32_t reach, uint32_t first,
                                                  uint32_t* best_position) {
    uint32_t best = 2;
    uint32_t position = 0;
    uint32_t walked = 0;
    uint32_t q = first;
    for (uint32_t n = 0; n < PLAIN_STEPS; n++) {
        // Position 0 never joins a chain, so no candidate met here is position 0.
        const uint32_t d = (stamp - q) & STAMPS;
        if (d > reach) {
            *best_position = position;
            return best;
        }
        const uint8_t* t = s - d;
        if (may_improve(t, s, best)) {
            uint32_t k = padded ? common_prefix(t, s, look) : common_prefix_bytewise(t, s, look);
            if (k > best) {
                best = k;
                position = (cur - d) & LZSS_MASK;
                if (k == look) {
                    *best_position = position;
                    return best;
                }
            }
        }
        walked = d;
        q = e->older[(q + 1) & LZSS_MASK];
    }
    // The walk goes on from the next stamp on the chain.
    Search x = {.e = e,
                .s = s,
                .padded = padded,
                .cur = cur,
                .stamp = stamp,
                .look = look,
                .reach = reach,
                .best = best,
                .position = position,
                .anchor = 0,
                .walked = walked,
                .steps = PLAIN_STEPS,
                .review = FIRST_REVIEW,
                .start = q};
    if (best >= 3) skip_ahead(&x);
    while (walk(&x) == RESTART) {
    }
    *best_position = x.position;
    return x.best;
}

// Sets every head that is out of reach to FAR behind, at input index `index` and its stamp. Out
// of line: it runs once in SWEEP steps. In 16-bit arithmetic, the compiler's vectors take eight
// heads at a time.
[[gnu::noinline]] void sweep_chains(EncoderState* e, uint32_t index, uint32_t stamp) {
    const auto now = static_cast<uint16_t>(stamp);
    const auto far = static_cast<uint16_t>(now - FAR);
    for (uint16_t& v : e->head)
        v = static_cast<uint16_t>(now - v) > REACH ? far : v;
    e->sweep_at = index + SWEEP;
}

// Sets up the input at the stream's current position, nothing read yet: a memory stream's bytes
// in place, any other stream through a buffer of ours. False when that cannot be allocated.
bool start_input(Input* in, Stream* stream) {
    MemSpan span;
    if (mem_stream_unread(stream, &span)) {
        *in = Input{.data = span.next,
                    .end = span.end,
                    .stream = nullptr,
                    .buffer = nullptr,
                    .more = false};
        return true;
    }
    auto* buffer = static_cast<uint8_t*>(alloc_new(IN_BUFFER));
    *in = Input{.data = buffer, .end = buffer, .stream = stream, .buffer = buffer, .more = true};
    return buffer != nullptr;
}

// A memory stream read in place is left at its end, where reading it to its end leaves it.
void finish_input(Input* in, Stream* stream) {
    if (!in->stream) stream_seek(stream, 0, 2);
    alloc_free(in->buffer);
}

// The positions of a token, from p (window position cur, stamp stamp, hash h), join their
// chains one by one.
inline void join_plain(EncoderState* e, const uint8_t* p, uint32_t h, uint32_t length, uint32_t cur,
                       uint32_t stamp) {
    e->older[cur] = e->head[h];
    e->head[h] = static_cast<uint16_t>(stamp);
    for (uint32_t k = 1; k < length; k++) {
        const uint32_t hk = hash_of_readable(p + k);
        e->older[cur + k] = e->head[hk];
        e->head[hk] = static_cast<uint16_t>(stamp + k);
    }
}

// Twins. When the bytes from 16 before a position q to 18 after it equal those around q - D,
// every candidate that q - D could give a later search, in the lookahead's chain or through an
// anchor up to 16 bytes on, has a twin D bytes nearer with the same 18 bytes, which that search
// meets first or has passed: q - D is never the first of the longest matches, and q may take
// its place in the chain, linked where it was linked. The twin must be a candidate itself, so
// none of the 16 positions before q may be window position 0.
// In a flat or dithered stretch most tokens are copies from D < 18 bytes back whose bytes, from
// 16 before the token to 18 after it, repeat every D bytes: every position of the token has
// its twin D back. Then of each of the D phases of the token only the last position stays in
// its chain, in the place of the phase's newest position before the token when that is D back
// of the phase's first, and only D hashes are taken. That needs the phases' hashes to differ;
// false, with nothing changed, when they do not or the token is no such copy.
inline bool join_periodic(EncoderState* e, const Input& in, const uint8_t* p, uint32_t h,
                          uint32_t length, uint32_t distance, uint32_t cur, uint32_t stamp,
                          size_t left) {
    if (cur <= 16 || left < length + 18 || static_cast<size_t>(p - in.data) < 16 + distance)
        return false;
    const uint8_t* o = p - distance;
    const uint8_t* end = p + length;
    const uint64_t differ = (load64(p - 16) ^ load64(o - 16)) | (load64(p - 8) ^ load64(o - 8)) |
                            (load64(end) ^ load64(end - distance)) |
                            (load64(end + 8) ^ load64(end + 8 - distance)) |
                            (load64(end + 10) ^ load64(end + 10 - distance));
    if (differ != 0) return false;
    uint32_t hs[LOOKAHEAD];
    hs[0] = h;
    for (uint32_t r = 1; r < distance; r++) {
        const uint32_t hr = hash_of_readable(p + r);
        for (uint32_t i = 0; i < r; i++)
            if (hs[i] == hr) return false;
        hs[r] = hr;
    }
    // Of each phase r, the newest position before the token, and the last of the token: the
    // last D positions are the phases' last, from phase (length - D) mod D on.
    uint32_t r = (length - distance) % distance;
    for (uint32_t last = length - distance; last < length; last++) {
        const uint32_t prev = e->head[hs[r]];
        uint32_t link = prev;
        if (((stamp + r - prev) & STAMPS) == distance) link = e->older[(prev + 1) & LZSS_MASK];
        const uint32_t q = (stamp + last) & STAMPS;
        if (((q - link) & STAMPS) > REACH) link = q - FAR;
        e->older[cur + last] = static_cast<uint16_t>(link);
        e->head[hs[r]] = static_cast<uint16_t>(q);
        r = r + 1 < distance ? r + 1 : 0;
    }
    return true;
}

// Where a parse stands: the next token's first byte p, its input index, window position, stamp
// and reach.
struct Parser {
    EncoderState* e;
    Input input;
    const uint8_t* p;
    uint32_t index;
    uint32_t cur;
    uint32_t stamp;
    uint32_t reach;
};

// Sets every head to about FAR behind input index `index`: the chains are empty. The heads are
// given a stamp whose two bytes are equal, within 255 of FAR behind, so that a byte fill sets
// them; the first sweep is due SWEEP steps on.
void empty_chains(EncoderState* e, uint32_t index) {
    const auto byte = static_cast<uint8_t>((index - FAR) >> 8);
    std::memset(e->head, byte, sizeof e->head);
    e->sweep_at = index + SWEEP;
}

// The parse, token by token, until the input ends or track says stop before the next token;
// track also sees each token (its index and length) as it is written to bits. The whole
// encoding tracks nothing; a run of a parse taken up inside the input tracks where it goes.
template <class Track> void parse(Parser* x, BitSink* bits, Track* track) {
    EncoderState* e = x->e;
    Input input = x->input;
    const uint8_t* p = x->p;
    uint32_t index = x->index;
    uint32_t cur = x->cur;
    uint32_t stamp = x->stamp;
    uint32_t reach = x->reach;
    // After a token that join_periodic took, its distance: the next lookahead's 18 bytes repeat
    // every `repeat` bytes as well, so its match is that far back and all 18 bytes long. A
    // nearer one of 18 bytes, d back, would make the stretch repeat every gcd(d, repeat) bytes,
    // and the search of that token would have found its match there, nearer.
    uint32_t repeat = 0;
    while (p < input.end) {
        if (track->stop(index)) break;
        if (input.more && static_cast<size_t>(input.end - p) < READ_AHEAD) p = refill(&input, p);
        const auto left = static_cast<size_t>(input.end - p);
        const uint32_t look = left < LOOKAHEAD ? static_cast<uint32_t>(left) : LOOKAHEAD;
        uint32_t length = 1;
        uint32_t distance = LZSS_WINDOW; // none
        uint32_t h = 0;
        if (repeat != 0) {
            h = hash_of_readable(p);
            length = LOOKAHEAD;
            distance = repeat;
            put_bits(bits, 18, ((cur - repeat) & LZSS_MASK) << 4 | (LOOKAHEAD - 3));
        } else if (look >= 3) {
            h = left > 3 ? hash_of_readable(p) : hash_of(p);
            // Most often in data that does not repeat: nothing at all within reach.
            const uint32_t first = e->head[h];
            if (((stamp - first) & STAMPS) <= reach) {
                uint32_t position = 0;
                uint32_t best =
                    find_match(e, p, left >= READ_AHEAD, cur, stamp, look, reach, first, &position);
                if (best > 2) {
                    length = best;
                    distance = (cur - position) & LZSS_MASK;
                    put_bits(bits, 18, position << 4 | (length - 3));
                }
            }
        }
        if (length == 1) put_bits(bits, 9, 0x100u | *p);
        track->token(index, length);
        // The next lookahead's chain head is fetched while the positions taken join their
        // chains (the table of heads does not fit the fastest cache).
        if (left >= length + 4) __builtin_prefetch(&e->head[hash_of_readable(p + length)]);

        // The positions taken join their chains: the first one's hash is known already.
        repeat = 0;
        if (cur + length <= LZSS_WINDOW && left >= length + 3 && cur != 0) {
            // The usual case, with neither position 0 nor the input's end among them.
            if (distance >= length ||
                !join_periodic(e, input, p, h, length, distance, cur, stamp, left)) [[likely]]
                join_plain(e, p, h, length, cur, stamp);
            else
                repeat = distance;
        } else {
            for (uint32_t k = 0; k < length; k++) {
                const uint32_t at = (cur + k) & LZSS_MASK;
                if (at != 0 && left >= k + 3) {
                    if (k > 0) h = hash_of(p + k);
                    e->older[at] = e->head[h];
                    e->head[h] = static_cast<uint16_t>(stamp + k);
                }
            }
        }
        cur = (cur + length) & LZSS_MASK;
        stamp = (stamp + length) & STAMPS;
        p += length;
        index += length;
        reach = reach + length < REACH ? reach + length : REACH;
        if (index >= e->sweep_at) sweep_chains(e, index, stamp);
    }
    x->input = input;
    x->p = p;
    x->index = index;
    x->cur = cur;
    x->stamp = stamp;
    x->reach = reach;
}

// The whole encoding: nothing tracked, no stop before the end.
struct WholeInput {
    bool stop(uint32_t) const { return false; }
    void token(uint32_t, uint32_t) const {}
};

// A run of a parse taken up inside the input.
struct RunTrack {
    LzssRun* run;
    bool stop(uint32_t index) const {
        const LzssRun* r = run;
        if (index >= r->limit) return true;
        // Counted from meet_base round the 32-bit circle, so that the map may stand for
        // positions of another input shifted either way.
        const uint32_t at = index - r->meet_base;
        if (r->meet == nullptr || at >= r->meet_end - r->meet_base) return false;
        return (r->meet[at >> 6] >> (at & 63) & 1) != 0;
    }
    void token(uint32_t index, uint32_t length) const {
        LzssRun* r = run;
        r->bits += length > 1 ? 18 : 9;
        if (r->starts == nullptr) return;
        const uint32_t at = index - r->base;
        r->starts[at >> 6] |= uint64_t{1} << (at & 63);
        if (length > 1) r->matches[at >> 6] |= uint64_t{1} << (at & 63);
    }
};

} // namespace

namespace {
// The whole encoding with working state e, the input started.
uint32_t encode_all(EncoderState* e, const Input& input, Stream* in, Stream* out) {
    Parser x;
    x.e = e;
    x.input = input;
    empty_chains(x.e, 0);
    BitSink bits = {.buffer = x.e->out, .used = 0, .accumulator = 0, .pending = 0, .stream = out};
    // The lookahead's first byte.
    x.p = x.input.stream ? refill(&x.input, x.input.data) : x.input.data;
    x.index = 0;
    x.cur = 1;
    x.stamp = 0;
    x.reach = 0;
    WholeInput whole;
    parse(&x, &bits, &whole);

    put_bits(&bits, 18, 0);
    finish_bits(&bits);
    finish_input(&x.input, in);
    return x.index;
}
} // namespace

uint32_t lzss_encode(Stream* in, Stream* out) {
    // The working state, and the input buffer of a stream not read in place, come apart: the
    // state stays small enough for the fastest caches.
    auto* e = static_cast<EncoderState*>(alloc_new(sizeof(EncoderState)));
    Input input;
    if (!e || !start_input(&input, in)) {
        alloc_free(e);
        return 0;
    }
    uint32_t read = encode_all(e, input, in, out);
    alloc_free(e);
    return read;
}

uint32_t lzss_encode_state_bytes() { return sizeof(EncoderState); }

uint32_t lzss_encode_with(Stream* in, Stream* out, void* state) {
    MemSpan span;
    if (!mem_stream_unread(in, &span)) return 0;
    Input input;
    start_input(&input, in); // in place: nothing allocated
    return encode_all(static_cast<EncoderState*>(state), input, in, out);
}

size_t lzss_parse_state_bytes() { return sizeof(EncoderState); }

void lzss_parse_begin(LzssParse* parse, void* state, const uint8_t* data, uint32_t size,
                      uint32_t from) {
    auto* e = static_cast<EncoderState*>(state);
    // The window's history, oldest first, joins the chains as the whole encoding had it join
    // them: every position but window position 0 and those whose three bytes run past the end.
    const uint32_t history = from < REACH ? from : REACH;
    empty_chains(e, from - history);
    for (uint32_t i = from - history; i < from; i++) {
        if (((i + 1) & LZSS_MASK) == 0 || size - i < 3) continue;
        const uint32_t h = hash_of(data + i);
        e->older[(i + 1) & LZSS_MASK] = e->head[h];
        e->head[h] = static_cast<uint16_t>(i);
    }
    *parse = LzssParse{.state = state,
                       .data = data,
                       .size = size,
                       .at = from,
                       .cur = (from + 1) & LZSS_MASK,
                       .stamp = from & STAMPS,
                       .reach = history};
}

void lzss_parse_run(LzssParse* parse_state, LzssRun* run) {
    auto* e = static_cast<EncoderState*>(parse_state->state);
    Parser x = {.e = e,
                .input = Input{.data = parse_state->data,
                               .end = parse_state->data + parse_state->size,
                               .stream = nullptr,
                               .buffer = nullptr,
                               .more = false},
                .p = parse_state->data + parse_state->at,
                .index = parse_state->at,
                .cur = parse_state->cur,
                .stamp = parse_state->stamp,
                .reach = parse_state->reach};
    BitSink bits = {
        .buffer = e->out, .used = 0, .accumulator = 0, .pending = 0, .stream = run->out};
    run->bits = 0;
    RunTrack track = {.run = run};
    parse(&x, &bits, &track);
    finish_bits(&bits);
    parse_state->at = x.index;
    parse_state->cur = x.cur;
    parse_state->stamp = x.stamp;
    parse_state->reach = x.reach;
}
