// Encoding with the source's tokens. The copies give, for each stretch of the input copied
// whole from the source, a zone of token starts p whose window within reach and lookahead lie
// inside the stretch: there the candidates are the source's at p - shift, and so is the token.
// Only a shift that is a multiple of 8192 keeps the ring's window positions, and with them the
// one it leaves out (position 0, (p + 1) mod 8192 behind the lookahead) and the tokens' bits:
// the stretches of any other shift are parsed. So the tokens of a zone are its span of the
// source's bits, taken at once; the parse between the zones goes on until it meets a token
// start of the source in one.
//
// The source's stream is indexed once: bitmaps of its token starts and matches, and the bits
// before the first token start of every 64 positions, so that the bits before any token are that
// figure and 9 bits for each literal or 18 for each match before it in its 64 positions.
#include "coding/lzss_reuse.h"

#include <bit>
#include <cstring>

#include "coding/lzss.h"
#include "coding/lzss_pack.h"
#include "coding/lzss_parse.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

constexpr uint32_t LOOKAHEAD = 18;
constexpr uint32_t REACH = LZSS_WINDOW - LOOKAHEAD;
// The most a parse runs between packings of its bits.
constexpr uint32_t PARSE_STEP = 65536;
// The longest source stream taken, whose bits can be counted in 32 bits.
constexpr uint32_t LONGEST_STREAM = (1u << 29) - 1;
// A zone shorter than this is parsed through: taking the parse up again after it, with the
// window's history, costs about as much as parsing a few KiB.
constexpr uint32_t WORTH = 4096;

// Token starts p in [lo, hi) take the source's token at p - shift (mod 2^32).
struct Zone {
    uint32_t lo;
    uint32_t hi;
    uint32_t shift;
};

struct Index {
    uint64_t* starts;
    uint64_t* matches;
    uint32_t* offsets; // per 64 positions: the bits before the first token start among or after
    uint32_t end;      // where the indexed tokens end
};

// Zones of the copies, in order; *count of them. Copies that do not fit either input are passed
// over; each copy is a stretch of its own. Returns false when they cannot be allocated.
bool make_zones(const LzssReuse* reuse, uint32_t size, Zone** zones, uint32_t* count) {
    *count = 0;
    *zones = static_cast<Zone*>(alloc_new((reuse->copy_count + 1) * sizeof(Zone)));
    if (!*zones) return false;
    const uint32_t source_size = reuse->source_size;
    for (uint32_t i = 0; i < reuse->copy_count; i++) {
        const LzssCopy c = reuse->copies[i];
        const uint32_t length = c.length;
        if (uint64_t{c.target} + length > size || uint64_t{c.source} + length > source_size)
            continue;
        // Everything within reach behind the lookahead: from the stretch's start only when both
        // inputs start there (the reach is then the same); otherwise a whole reach in.
        const uint64_t lo = c.target == 0 && c.source == 0 ? 0 : uint64_t{c.target} + REACH;
        const uint32_t end = c.target + length;
        // The lookahead: inside the stretch, or shortened alike by both inputs' ends.
        const uint64_t hi = end == size && c.source + length == source_size ? end
                            : length >= LOOKAHEAD                           ? end - LOOKAHEAD + 1
                                                                            : 0;
        if (hi < lo + WORTH || ((c.target - c.source) & LZSS_MASK) != 0) continue;
        (*zones)[(*count)++] = Zone{.lo = static_cast<uint32_t>(lo),
                                    .hi = static_cast<uint32_t>(hi),
                                    .shift = c.target - c.source};
    }
    return true;
}

// The 18 bits of bytes from bit on, most significant first; zeros past size bytes.
uint32_t bits_at(const uint8_t* bytes, uint32_t size, uint32_t bit) {
    uint32_t v = 0;
    for (uint32_t at = bit >> 3; at < (bit >> 3) + 4; at++)
        v = v << 8 | (at < size ? bytes[at] : 0u);
    return (v << (bit & 7)) >> (32 - MATCH_BITS);
}

// Marks the source's token starts below its size; stops at the end marker or where the stream
// ends. A stream made by another encoder is indexed all the same. The tokens are taken from a
// word of the stream's bits loaded at once, three at least from each load, so that a token waits
// on the one before it only for a shift; the last bytes of the stream go through bits_at.
bool make_index(const LzssReuse* reuse, Index* index) {
    const uint32_t size = reuse->source_size;
    // Positions up to a last token's end past the size, and a word to spare for bits_from.
    const uint32_t words = (size + LOOKAHEAD) / 64 + 2;
    index->starts = static_cast<uint64_t*>(alloc_new(words * sizeof(uint64_t)));
    index->matches = static_cast<uint64_t*>(alloc_new(words * sizeof(uint64_t)));
    index->offsets = static_cast<uint32_t*>(alloc_new(words * sizeof(uint32_t)));
    if (!index->starts || !index->matches || !index->offsets) return false;
    const uint8_t* tokens = reuse->tokens;
    const uint32_t tokens_size = reuse->tokens_size;
    // Bits are counted in 32 bits: lzss_encode_reuse takes no longer stream.
    const uint32_t bits = tokens_size * 8;
    uint32_t bit = 0;
    uint32_t at = 0;
    // The marks of the 64 positions of word, gathered here and stored when a token starts past
    // them (a token is shorter than 64 positions, so no word is passed over).
    uint32_t word = 0;
    uint64_t starts = 0;
    uint64_t matches = 0;
    index->offsets[0] = 0;
    uint64_t ahead = 0;   // the stream's bits from bit on, most significant first
    uint32_t in_hand = 0; // how many of them hold
    while (at < size && bit + LITERAL_BITS <= bits) {
        if (in_hand < MATCH_BITS) {
            const uint32_t byte = bit >> 3;
            if (tokens_size - byte >= 8) {
                // Spelled out byte by byte, which the compiler takes as one load and a swap.
                const uint8_t* p = tokens + byte;
                ahead = uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 |
                        uint64_t{p[3]} << 32 | uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 |
                        uint64_t{p[6]} << 8 | uint64_t{p[7]};
                ahead <<= bit & 7;
                in_hand = 64 - (bit & 7);
            } else {
                ahead = uint64_t{bits_at(tokens, tokens_size, bit)} << (64 - MATCH_BITS);
                in_hand = MATCH_BITS;
            }
        }
        const auto token = static_cast<uint32_t>(ahead >> (64 - MATCH_BITS));
        // A literal, a match whole, or the end marker (window position 0, flag 0 too); the one
        // test of both ends is seldom met.
        const bool literal = (token >> 17) != 0;
        const uint32_t taken = literal ? LITERAL_BITS : MATCH_BITS;
        if (bit + taken > bits || (token >> 4) == 0) break;
        if ((at >> 6) != word) {
            index->starts[word] = starts;
            index->matches[word] = matches;
            starts = matches = 0;
            word = at >> 6;
            index->offsets[word] = bit;
        }
        const uint64_t mark = uint64_t{1} << (at & 63);
        starts |= mark;
        matches |= literal ? 0 : mark;
        ahead <<= taken;
        in_hand -= taken;
        bit += taken;
        at += literal ? 1 : (token & 15) + 3;
    }
    index->starts[word] = starts;
    index->matches[word] = matches;
    // Past the last word with a token start: no marks, and the bits of them all.
    for (uint32_t w = word + 1; w < words; w++) {
        index->starts[w] = 0;
        index->matches[w] = 0;
        index->offsets[w] = bit;
    }
    index->end = at;
    return true;
}

// The bits of the source's tokens that start before position at (at most index->end).
uint32_t bits_before(const Index* index, uint32_t at) {
    const uint32_t w = at >> 6;
    const uint64_t below = (uint64_t{1} << (at & 63)) - 1;
    return index->offsets[w] +
           LITERAL_BITS * static_cast<uint32_t>(std::popcount(index->starts[w] & below) +
                                                std::popcount(index->matches[w] & below));
}

// The first token start of the source at or after at and below end; end when none.
uint32_t next_start(const Index* index, uint32_t at, uint32_t end) {
    while (at < end) {
        const uint64_t ahead = bits_from(index->starts, at);
        if (ahead != 0) {
            const uint32_t found = at + static_cast<uint32_t>(std::countr_zero(ahead));
            return found < end ? found : end;
        }
        at += 64;
    }
    return end;
}

struct Encoding {
    const uint8_t* data;
    uint32_t size;
    const LzssReuse* reuse;
    Index index;
    Zone* zones;
    uint32_t zone_count;
    uint32_t zone; // the first zone that ends past the position reached
    Packer packer;
    LzssParse parse;
    bool parsing; // the parse stands where the encoding does
    void* state;
    Bucket bucket;
    Stream bucket_stream;
};

// Takes the source's tokens from p, a token start of zone z's at q in the source, up to the
// first that starts past the zone; returns the position reached (p itself when they would run
// past the input's end, as a stream of another encoder's can).
uint32_t take_tokens(Encoding* x, const Zone* z, uint32_t p) {
    const Index* index = &x->index;
    const uint32_t q = p - z->shift;
    const uint32_t hi_source = z->hi - z->shift;
    const uint32_t stop =
        hi_source < index->end ? next_start(index, hi_source, index->end) : index->end;
    if (uint64_t{stop} - q > uint64_t{x->size} - p) return p;
    pack_span(&x->packer, x->reuse->tokens, bits_before(index, q), bits_before(index, stop));
    return p + (stop - q);
}

// Runs the parse up to limit, meeting the source's token starts that meet marks (shifted by
// zone z's shift) when z is given; its bits packed a step at a time. True when it stopped
// where it met one.
bool parse_to(Encoding* x, uint32_t limit, const Zone* z, const uint64_t* meet) {
    while (x->parse.at < limit && x->parse.at < x->size) {
        const uint64_t step = uint64_t{x->parse.at} + PARSE_STEP;
        LzssRun run = {.out = &x->bucket_stream,
                       .limit = step < limit ? static_cast<uint32_t>(step) : limit,
                       .starts = nullptr,
                       .matches = nullptr,
                       .base = 0,
                       .meet = z ? meet : nullptr,
                       .meet_base = z ? z->shift : 0,
                       .meet_end = z ? z->shift + x->index.end : 0,
                       .bits = 0};
        x->bucket.used = 0;
        lzss_parse_run(&x->parse, &run);
        pack_span(&x->packer, x->bucket.data, 0, run.bits);
        if (x->parse.at < run.limit && x->parse.at < x->size) return true;
    }
    return false;
}

// Parses from p: at least one token, then on until the parse meets a source token start in a
// zone; returns where it stopped.
uint32_t parse_from(Encoding* x, uint32_t p) {
    if (!x->parsing) {
        lzss_parse_begin(&x->parse, x->state, x->data, x->size, p);
        x->parsing = true;
    }
    parse_to(x, p + 1, nullptr, nullptr);
    for (uint32_t z = x->zone; z < x->zone_count; z++) {
        const Zone* zone = &x->zones[z];
        if (zone->hi <= x->parse.at) continue;
        if (x->parse.at < zone->lo) parse_to(x, zone->lo, nullptr, nullptr);
        if (parse_to(x, zone->hi, zone, x->index.starts)) return x->parse.at;
    }
    parse_to(x, x->size, nullptr, nullptr);
    return x->parse.at;
}

void encode(Encoding* x) {
    uint32_t p = 0;
    while (p < x->size) {
        while (x->zone < x->zone_count && x->zones[x->zone].hi <= p)
            x->zone++;
        const Zone* z = x->zone < x->zone_count ? &x->zones[x->zone] : nullptr;
        if (z && z->lo <= p) {
            const uint32_t q = p - z->shift;
            if (q < x->index.end && marked(x->index.starts, q)) {
                const uint32_t reached = take_tokens(x, z, p);
                if (reached != p) {
                    p = reached;
                    x->parsing = false;
                    continue;
                }
            }
        }
        p = parse_from(x, p);
    }
    pack_bits(&x->packer, MATCH_BITS, 0);
    pack_finish(&x->packer);
}

void release(Encoding* x) {
    alloc_free(x->index.starts);
    alloc_free(x->index.matches);
    alloc_free(x->index.offsets);
    alloc_free(x->zones);
    alloc_free(x->state);
    alloc_free(x->bucket.data);
    alloc_free(x->packer.buffer);
}

uint32_t covered(const Zone* zones, uint32_t count) {
    uint32_t bytes = 0;
    for (uint32_t i = 0; i < count; i++)
        bytes += zones[i].hi - zones[i].lo;
    return bytes;
}

} // namespace

uint32_t lzss_reuse_covered(const LzssReuse* reuse, uint32_t size) {
    Zone* zones = nullptr;
    uint32_t count = 0;
    const uint32_t bytes = make_zones(reuse, size, &zones, &count) ? covered(zones, count) : 0;
    alloc_free(zones);
    return bytes;
}

uint32_t lzss_encode_reuse(Stream* in, Stream* out, const LzssReuse* reuse) {
    MemSpan span;
    if (!mem_stream_unread(in, &span) || reuse->tokens_size > LONGEST_STREAM)
        return lzss_encode(in, out);
    Encoding x = {};
    x.data = span.next;
    x.size = static_cast<uint32_t>(span.end - span.next);
    x.reuse = reuse;
    const uint32_t capacity = bits_capacity(PARSE_STEP + LOOKAHEAD);
    x.state = alloc_new(lzss_parse_state_bytes());
    x.bucket =
        Bucket{.data = static_cast<uint8_t*>(alloc_new(capacity)), .used = 0, .capacity = capacity};
    x.bucket_stream = Stream{.ops = &bucket_ops, .impl = &x.bucket};
    x.packer = Packer{.out = out,
                      .buffer = static_cast<uint8_t*>(alloc_new(PACK_BUFFER)),
                      .used = 0,
                      .accumulator = 0,
                      .pending = 0};
    if (!x.state || !x.bucket.data || !x.packer.buffer ||
        !make_zones(reuse, x.size, &x.zones, &x.zone_count) || !make_index(reuse, &x.index)) {
        release(&x);
        return 0;
    }
    encode(&x);
    stream_seek(in, 0, 2);
    release(&x);
    return x.size;
}
