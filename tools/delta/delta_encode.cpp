// Delta encoding. Every position of the source, and of the target as far as it has been encoded,
// is indexed by a hash of its first few bytes (chains, and the lowest position of each key, whose
// address is the cheapest); every sixteenth position also by a long key, which finds moved
// content where the chains are crowded. Each stretch of the target between long matches is
// parsed optimally: a shortest path over the target positions, priced in the bits the format
// spends on each literal run and copy. A long match ends the stretch and is taken whole.
#include "tools/delta/delta_encoder.h"
#include "tools/shared/bytes.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t NIL = UINT32_MAX;
constexpr uint32_t PRICE_MAX = UINT32_MAX;
constexpr int ADDRESS_CLASSES = 5;   // addresses of 1 to 5 groups of 7 bits
constexpr uint32_t SAMPLE_KEY = 32;  // bytes of the key of the sampled index
constexpr uint32_t SAMPLE_STEP = 16; // every this many positions go into the sampled index

// Bits that a number takes: 7-bit groups, each followed by its continuation bit.
uint32_t number_bits(uint32_t value) {
    uint32_t groups = 1;
    while (value >= 128) {
        value >>= 7;
        ++groups;
    }
    return groups * 8;
}

struct Tuning {
    uint32_t hash_length;      // bytes hashed at each position; also the shortest match looked for
    uint32_t chain_depth;      // candidates tried per position
    uint32_t long_match;       // a match at least this long is taken at once
    uint32_t window;           // target positions parsed together at most
    uint32_t full_lengths;     // every length up to this is priced; longer, only each match's own
    uint32_t walk_stop;        // a match this long ends the walk of the candidates
    uint32_t remembered_match; // a match this long has its distance tried at later positions
};

Tuning tuning_for(uint64_t total) {
    Tuning t = {
        .hash_length = 4,
        .chain_depth = 256,
        .long_match = 256,
        .window = 1u << 15,
        .full_lengths = 64,
        .walk_stop = 1u << 16,
        .remembered_match = 32,
    };
    if (total > (1u << 22)) {
        t.hash_length = 5;
        t.chain_depth = 48;
    }
    return t;
}

struct Match {
    uint32_t length;  // 0: none
    uint32_t address; // in the space of source then output
};

// The longest match found in each address class: a longer match with a dearer address is kept
// beside a shorter one with a cheaper address, and the parse weighs the two.
struct Candidates {
    Match by_class[ADDRESS_CLASSES];
};

// The source followed by the target in one buffer (with zero bytes after, so that hashing may
// read a whole word anywhere), and hash chains over its positions.
struct Matcher {
    Bytes data;
    uint32_t source_size;
    uint32_t total;
    uint32_t hash_length;
    uint64_t hash_mask;
    uint32_t hash_shift;
    std::vector<uint32_t> head;  // most recent position of each hash
    std::vector<uint32_t> first; // lowest position of each hash
    std::vector<uint32_t> prev;
    std::vector<uint32_t> sampled; // a position of each long key: the lowest in the source, or
                                   // the first in the target
    uint32_t sampled_shift;
    std::array<uint32_t, 4> recent; // distances back to recent long matches; 0 for none
};

uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t hash_at(const Matcher& m, uint32_t position) {
    uint64_t key = load64(m.data.data() + position) & m.hash_mask;
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> m.hash_shift);
}

uint32_t sampled_hash(const Matcher& m, uint32_t position) {
    const uint8_t* p = m.data.data() + position;
    uint64_t key = load64(p) * 0x9E3779B97F4A7C15ull ^ load64(p + 8) * 0xC2B2AE3D27D4EB4Full ^
                   load64(p + 16) * 0x165667B19E3779F9ull ^ load64(p + 24) * 0xD6E8FEB86659FD93ull;
    return static_cast<uint32_t>((key ^ (key >> 29)) >> m.sampled_shift);
}

// Links position into its chain, and every SAMPLE_STEP-th into the sampled index; positions too
// near the end to hold a whole key are left out.
void index_position(Matcher& m, uint32_t position, uint32_t end) {
    if (position % SAMPLE_STEP == 0 && end - position >= SAMPLE_KEY) {
        uint32_t& slot = m.sampled[sampled_hash(m, position)];
        // The lowest source position wins (the source goes in from its end); target positions
        // only fill empty slots.
        if (slot == NIL || position < m.source_size) slot = position;
    }
    if (end - position < m.hash_length) return;
    uint32_t h = hash_at(m, position);
    m.prev[position] = m.head[h];
    m.head[h] = position;
    if (position < m.source_size)
        m.first[h] = position; // the source goes in from its end, so the last one is the lowest
}

// Number of equal bytes at a and b, at most limit.
uint32_t common_length(const uint8_t* a, const uint8_t* b, uint32_t limit) {
    uint32_t n = 0;
    while (limit - n >= 8 && load64(a + n) == load64(b + n))
        n += 8;
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

void matcher_init(Matcher& m, const uint8_t* source, uint32_t source_size, const uint8_t* target,
                  uint32_t target_size, const Tuning& t) {
    m.source_size = source_size;
    m.total = source_size + target_size;
    m.data.assign(static_cast<size_t>(m.total) + SAMPLE_KEY, 0);
    if (source_size) std::memcpy(m.data.data(), source, source_size);
    if (target_size) std::memcpy(m.data.data() + source_size, target, target_size);
    m.hash_length = t.hash_length;
    m.hash_mask = t.hash_length >= 8 ? ~0ull : (1ull << (8 * t.hash_length)) - 1;
    uint32_t bits = 12;
    while (bits < 22 && (1ull << bits) < m.total)
        ++bits;
    m.hash_shift = 64 - bits;
    m.head.assign(size_t{1} << bits, NIL);
    m.first.assign(size_t{1} << bits, NIL);
    uint32_t sampled_bits = 10;
    while (sampled_bits < 23 && (1ull << sampled_bits) < 2ull * m.total / SAMPLE_STEP)
        ++sampled_bits;
    m.sampled_shift = 64 - sampled_bits;
    m.sampled.assign(size_t{1} << sampled_bits, NIL);
    m.prev.assign(m.total, NIL);
    m.recent.fill(0);
    // A source copy may not run past the source, so a key that reaches into the target is useless.
    for (uint32_t p = source_size; p-- > 0;)
        index_position(m, p, source_size);
}

// Weighs the match at candidate c for target position `at` (limit bytes of target left): kept
// when it is longer than every match found with an address at least as cheap.
void consider(const Matcher& m, uint32_t c, uint32_t at, uint32_t limit, Candidates* found) {
    uint32_t longest = c < m.source_size ? std::min(m.source_size - c, limit) : limit;
    int cls = static_cast<int>(number_bits(c) / 8) - 1;
    uint32_t beat = 0;
    for (int k = 0; k <= cls; ++k)
        beat = std::max(beat, found->by_class[k].length);
    if (longest <= beat) return;
    const uint8_t* here = m.data.data() + at;
    const uint8_t* there = m.data.data() + c;
    if (beat > 0 && there[beat] != here[beat]) return;
    uint32_t n = common_length(there, here, longest);
    if (n >= m.hash_length && n > beat) found->by_class[cls] = Match{n, c};
}

// Records the longest match of each address class for target position `at` (limit bytes of
// target left). Only source positions and target positions already indexed (all before `at`)
// are in the index, so every output copy starts inside the output produced.
void find_matches(const Matcher& m, uint32_t at, uint32_t limit, const Tuning& t,
                  Candidates* found) {
    for (Match& c : found->by_class)
        c = Match{0, 0};
    if (limit < m.hash_length) return;
    // After an edit the old content usually resumes at the distance it had before the edit;
    // in repetitive data the chains are too crowded for a walk to find that position again.
    for (uint32_t distance : m.recent)
        if (distance != 0 && distance <= at) consider(m, at - distance, at, limit, found);
    uint32_t h = hash_at(m, at);
    // The lowest position of a key has the cheapest address, and a walk from the most recent
    // positions would seldom reach it.
    if (m.first[h] != NIL) consider(m, m.first[h], at, limit, found);
    uint32_t depth = t.chain_depth;
    for (uint32_t c = m.head[h]; c != NIL && depth > 0; c = m.prev[c], --depth) {
        consider(m, c, at, limit, found);
        for (const Match& f : found->by_class)
            if (f.length >= t.walk_stop) return;
    }
}

// Remembers a distance back to a match long enough to mark content the target took over; the
// most recent distance comes first.
void remember_distance(Matcher& m, uint32_t distance) {
    size_t i = 0;
    while (i + 1 < m.recent.size() && m.recent[i] != distance)
        ++i;
    for (; i > 0; --i)
        m.recent[i] = m.recent[i - 1];
    m.recent[0] = distance;
}

// Remembers the distance of the longest match found at `at`, when it is at least `worth` long.
void remember_longest(Matcher& m, uint32_t at, const Candidates& found, uint32_t worth) {
    const Match* best = nullptr;
    for (const Match& f : found.by_class)
        if (f.length >= worth && (!best || f.length > best->length)) best = &f;
    if (best) remember_distance(m, at - best->address);
}

struct Op {
    uint32_t length;
    uint32_t address; // NIL for a literal run
    uint32_t start;   // a literal run's first target byte
};

void add_literal(std::vector<Op>& ops, uint32_t start, uint32_t length) {
    if (!ops.empty() && ops.back().address == NIL && ops.back().start + ops.back().length == start)
        ops.back().length += length;
    else
        ops.push_back(Op{length, NIL, start});
}

// The best path so far to one position of the window that ends in one of two ways: with a
// copy (or nothing), or inside a literal run, where one more literal byte is cheaper. Keeping
// both makes the parse exact about what starting a literal run costs.
enum : uint32_t { AFTER_COPY = 0, IN_RUN = 1 };

struct Node {
    uint32_t price;   // bits from the window's start; PRICE_MAX when unreached
    uint32_t run;     // literal bytes the path ends with
    uint32_t from;    // node index (2 * window index + state) of the previous step
    uint32_t address; // of the copy that ends here; NIL for a literal byte
};

struct Parser {
    Matcher m;
    Tuning t;
    uint32_t target_size;
    std::vector<Node> nodes; // two per window position: AFTER_COPY, IN_RUN
    std::vector<Op> ops;
};

uint32_t node_index(uint32_t k, uint32_t state) { return 2 * k + state; }

void relax(Parser& p, uint32_t to, const Node& n) {
    if (n.price < p.nodes[to].price) p.nodes[to] = n;
}

// The cheaper of the two paths to window index k; on a tie the one inside a literal run.
uint32_t best_node(const Parser& p, uint32_t k) {
    uint32_t copy = node_index(k, AFTER_COPY), run = node_index(k, IN_RUN);
    return p.nodes[copy].price < p.nodes[run].price ? copy : run;
}

// Prices one more literal byte after each path to window index k.
void relax_literal(Parser& p, uint32_t k) {
    uint32_t to = node_index(k + 1, IN_RUN);
    const Node& after_copy = p.nodes[node_index(k, AFTER_COPY)];
    if (after_copy.price != PRICE_MAX)
        relax(p, to,
              Node{after_copy.price + 1 + number_bits(1) + 8, 1, node_index(k, AFTER_COPY), NIL});
    const Node& in_run = p.nodes[node_index(k, IN_RUN)];
    if (in_run.price != PRICE_MAX)
        relax(p, to,
              Node{in_run.price + 8 + number_bits(in_run.run + 1) - number_bits(in_run.run),
                   in_run.run + 1, node_index(k, IN_RUN), NIL});
}

// Prices every useful length of the matches found at window index k.
void relax_matches(Parser& p, uint32_t k, const Candidates& found) {
    uint32_t origin = best_node(p, k);
    uint32_t price = p.nodes[origin].price;
    uint32_t covered = p.m.hash_length - 1; // lengths up to here are priced with a cheaper address
    for (int cls = 0; cls < ADDRESS_CLASSES; ++cls) {
        const Match& c = found.by_class[cls];
        if (c.length <= covered) continue;
        uint32_t address_bits = 8 * static_cast<uint32_t>(cls + 1);
        uint32_t full = std::min(c.length, p.t.full_lengths);
        for (uint32_t len = covered + 1; len <= full; ++len)
            relax(p, node_index(k + len, AFTER_COPY),
                  Node{price + 1 + number_bits(len) + address_bits, 0, origin, c.address});
        if (c.length > full)
            relax(p, node_index(k + c.length, AFTER_COPY),
                  Node{price + 1 + number_bits(c.length) + address_bits, 0, origin, c.address});
        covered = c.length;
    }
}

// Appends the best path from window index 0 to `stop` to the operations.
void commit_path(Parser& p, uint32_t base, uint32_t stop) {
    std::vector<uint32_t> steps;
    for (uint32_t n = best_node(p, stop); n / 2 > 0; n = p.nodes[n].from)
        steps.push_back(n);
    uint32_t k0 = 0;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        uint32_t k = *it / 2;
        if (p.nodes[*it].address == NIL)
            add_literal(p.ops, base + k0, k - k0);
        else
            p.ops.push_back(Op{k - k0, p.nodes[*it].address, 0});
        k0 = k;
    }
}

// How many bytes before `at` (at most `room`) also match before candidate c, where an output
// copy may not reach back into the source's addresses nor a source copy below address 0.
uint32_t backward_length(const Matcher& m, uint32_t c, uint32_t at, uint32_t room) {
    uint32_t floor = c >= m.source_size ? m.source_size : 0;
    room = std::min(room, c - floor);
    const uint8_t* data = m.data.data();
    uint32_t n = 0;
    while (n < room && data[c - n - 1] == data[at - n - 1])
        ++n;
    return n;
}

// Looks up the sampled key at `at` for content that the target took over at a distance the
// chains did not show (repetitive data crowds them). A hit counts when, grown backwards by up
// to `room` bytes (*back of them), it reaches the long-match length.
Match probe_sampled(const Matcher& m, uint32_t at, uint32_t limit, uint32_t room, const Tuning& t,
                    uint32_t* back) {
    if (limit < SAMPLE_KEY) return Match{0, 0};
    uint32_t c = m.sampled[sampled_hash(m, at)];
    if (c == NIL || c >= at) return Match{0, 0};
    uint32_t longest = c < m.source_size ? std::min(m.source_size - c, limit) : limit;
    const uint8_t* data = m.data.data();
    uint32_t n = common_length(data + c, data + at, longest);
    if (n < SAMPLE_KEY) return Match{0, 0};
    uint32_t b = backward_length(m, c, at, room);
    if (n + b < t.long_match) return Match{0, 0};
    *back = b;
    return Match{n, c};
}

// Takes the long match at target position `at` whole, first growing it backwards over the
// literal bytes just before it, and indexes the target bytes it covers that are not indexed yet
// (those before target position `indexed`, are).
void take_long_match(Parser& p, uint32_t at, Match match, uint32_t indexed) {
    uint32_t S = p.m.source_size;
    uint32_t run = !p.ops.empty() && p.ops.back().address == NIL ? p.ops.back().length : 0;
    uint32_t back = run ? backward_length(p.m, match.address, S + at, run) : 0;
    if (back) {
        match.address -= back;
        match.length += back;
        at -= back;
        if ((p.ops.back().length -= back) == 0) p.ops.pop_back();
    }
    p.ops.push_back(Op{match.length, match.address, 0});
    remember_distance(p.m, S + at - match.address);
    for (uint32_t pos = S + std::max(indexed, at); pos < S + at + match.length; ++pos)
        index_position(p.m, pos, p.m.total);
}

void parse(Parser& p) {
    uint32_t S = p.m.source_size;
    uint32_t T = p.target_size;
    p.nodes.assign(2 * (static_cast<size_t>(p.t.window) + p.t.long_match + 1), Node{});
    Candidates found;
    uint32_t pos = 0;
    while (pos < T) {
        uint32_t base = pos;
        uint32_t span = std::min(T - base, p.t.window);
        uint32_t reach = std::min<uint32_t>(T - base, span + p.t.long_match);
        for (uint32_t n = 0; n < 2 * (reach + 1); ++n)
            p.nodes[n] = Node{PRICE_MAX, 0, 0, NIL};
        // A window that follows literal bytes goes on with their run.
        if (!p.ops.empty() && p.ops.back().address == NIL)
            p.nodes[node_index(0, IN_RUN)] = Node{0, p.ops.back().length, 0, NIL};
        else
            p.nodes[node_index(0, AFTER_COPY)] = Node{0, 0, 0, NIL};

        uint32_t stop = span, indexed = base + span;
        Match long_one = {0, 0};
        for (uint32_t k = 0; k < span; ++k) {
            uint32_t at = base + k;
            find_matches(p.m, S + at, T - at, p.t, &found);
            remember_longest(p.m, S + at, found, p.t.remembered_match);
            for (const Match& c : found.by_class)
                if (c.length >= p.t.long_match && c.length > long_one.length) long_one = c;
            uint32_t back = 0;
            if (long_one.length)
                back = backward_length(p.m, long_one.address, S + at, k);
            else
                long_one = probe_sampled(p.m, S + at, T - at, k, p.t, &back);
            if (long_one.length) {
                // Grown backwards the match starts at a position whose best path is settled,
                // since no step leads back to it from a later one.
                long_one.length += back;
                long_one.address -= back;
                stop = k - back;
                indexed = at;
                break;
            }
            relax_literal(p, k);
            relax_matches(p, k, found);
            index_position(p.m, S + at, p.m.total);
        }
        commit_path(p, base, stop);
        pos = base + stop;
        if (long_one.length) {
            take_long_match(p, pos, long_one, indexed);
            pos += long_one.length;
        }
    }
}

struct BitWriter {
    Bytes bytes;
    uint64_t pending;
    uint32_t count;
};

void put_bits(BitWriter& w, uint32_t value, uint32_t n) {
    w.pending = (w.pending << n) | (value & ((1ull << n) - 1));
    w.count += n;
    while (w.count >= 8) {
        w.count -= 8;
        w.bytes.push_back(static_cast<uint8_t>(w.pending >> w.count));
    }
    w.pending &= (1ull << w.count) - 1;
}

// Most significant group first, each followed by 1 when another group follows.
void put_number(BitWriter& w, uint32_t value) {
    uint32_t groups = number_bits(value) / 8;
    for (uint32_t g = groups; g-- > 0;) {
        put_bits(w, (value >> (7 * g)) & 127, 7);
        put_bits(w, g > 0 ? 1 : 0, 1);
    }
}

Bytes write_ops(const std::vector<Op>& ops, const uint8_t* target) {
    BitWriter w = {{}, 0, 0};
    for (const Op& op : ops) {
        if (op.length == 0) continue;
        if (op.address == NIL) {
            put_bits(w, 1, 1);
            put_number(w, op.length);
            for (uint32_t i = 0; i < op.length; ++i)
                put_bits(w, target[op.start + i], 8);
        } else {
            put_bits(w, 0, 1);
            put_number(w, op.length);
            put_number(w, op.address);
        }
    }
    put_bits(w, 0, 1); // the end marker: a copy of length 0
    put_number(w, 0);
    if (w.count) put_bits(w, 0, 8 - w.count);
    w.bytes.push_back(0); // the trailing byte that every stored delta carries
    return w.bytes;
}

} // namespace

Bytes delta_encode(const uint8_t* source, uint32_t source_size, const uint8_t* target,
                   uint32_t target_size) {
    uint64_t total = uint64_t{source_size} + target_size;
    std::vector<Op> ops;
    if (total > UINT32_MAX - 16) {
        // Output addresses would not fit the 32 bits of a number: the target goes as one run.
        if (target_size) ops.push_back(Op{target_size, NIL, 0});
        return write_ops(ops, target);
    }
    Parser p;
    p.t = tuning_for(total);
    p.target_size = target_size;
    matcher_init(p.m, source, source_size, target, target_size, p.t);
    parse(p);
    return write_ops(p.ops, target);
}
