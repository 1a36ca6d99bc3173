// The encoding that takes a source's tokens against the serial one, byte for byte: targets made
// from several kinds of source by copies and new bytes, with edits at the start, at the end,
// inside a match, at the window's edge, bytes put in or taken out (shifting the rest by amounts
// that are and are not multiples of the window, whose stretches are parsed), blocks moved and
// many small edits; then source streams of another encoder, damaged ones, and allocation
// failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coding/lzss.h"
#include "coding/lzss_reuse.h"
#include "stream/mem_stream.h"
#include "tests/core/lzss_made_inputs.h"
#include "tests/support/tracking_alloc.h"
#include "tools/shared/bytes.h"

namespace {

// lzss_encode_reuse; checks the count it returns and where it leaves the input.
Bytes reusing(const Bytes& plain, const LzssReuse& reuse) {
    Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    EXPECT_EQ(lzss_encode_reuse(in, out, &reuse), plain.size());
    EXPECT_EQ(stream_tell(in), int32_t(plain.size()));
    Bytes coded = contents(out);
    stream_close(in);
    stream_close(out);
    return coded;
}

Bytes periodic(uint32_t size, uint32_t period) {
    Bytes out(size);
    for (uint32_t i = 0; i < size; i++)
        out[i] = uint8_t(i % period * 37);
    return out;
}

// A target as pieces: a copy of the source's bytes [from, from + length), or `fresh` bytes.
struct Piece {
    uint32_t from;
    uint32_t length;
    Bytes fresh;
};

Piece copy(uint32_t from, uint32_t length) { return {from, length, {}}; }
Piece fresh(uint32_t length, uint8_t seed) {
    Bytes b(length);
    for (uint32_t i = 0; i < length; i++)
        b[i] = uint8_t(seed + i * 91);
    return {0, 0, b};
}

struct Made {
    Bytes target;
    std::vector<LzssCopy> copies;
};

Made make(const Bytes& source, const std::vector<Piece>& pieces) {
    Made m;
    for (const Piece& p : pieces) {
        if (!p.fresh.empty()) {
            m.target.insert(m.target.end(), p.fresh.begin(), p.fresh.end());
            continue;
        }
        m.copies.push_back({uint32_t(m.target.size()), p.from, p.length});
        m.target.insert(m.target.end(), source.begin() + p.from,
                        source.begin() + p.from + p.length);
    }
    return m;
}

// The first position past at inside a match of the source's stream (not at its start).
uint32_t inside_a_match(const Bytes& coded, uint32_t size, uint32_t at) {
    for (const Token& token : tokens_of(coded, size)) {
        if (token.at > at && token.length >= 6) return token.at + token.length / 2;
    }
    return at;
}

struct Case {
    std::string what;
    std::vector<Piece> pieces;
};

std::vector<Case> cases_for(const Bytes& source, const Bytes& coded) {
    const auto n = uint32_t(source.size());
    const uint32_t m = inside_a_match(coded, n, n / 3);
    std::vector<Case> cases = {
        {"the same bytes", {copy(0, n)}},
        {"an edit at the start", {fresh(5, 1), copy(5, n - 5)}},
        {"a window of bytes put in at the start", {fresh(8192, 2), copy(0, n)}},
        {"an edit at the end", {copy(0, n - 7), fresh(7, 3)}},
        {"the end cut off", {copy(0, n - 5000)}},
        {"bytes put on at the end", {copy(0, n), fresh(40, 4)}},
        {"an edit inside a match", {copy(0, m), fresh(2, 5), copy(m + 2, n - m - 2)}},
        {"a byte put in inside a match", {copy(0, m), fresh(1, 6), copy(m, n - m)}},
    };
    for (uint32_t edge : {8173u, 8174u, 8191u, 8192u, 3 * 8192u - 1})
        cases.push_back({"an edit at the window's edge, " + std::to_string(edge),
                         {copy(0, edge), fresh(1, 7), copy(edge + 1, n - edge - 1)}});
    for (uint32_t shift : {1u, 7u, 18u, 100u, 8191u, 8192u, 8193u, 16384u})
        cases.push_back({std::to_string(shift) + " bytes put in",
                         {copy(0, 30000), fresh(shift, 8), copy(30000, n - 30000)}});
    for (uint32_t shift : {1u, 17u, 8192u, 9000u})
        cases.push_back({std::to_string(shift) + " bytes taken out",
                         {copy(0, 30000), copy(30000 + shift, n - 30000 - shift)}});
    cases.push_back({"a block moved to the start",
                     {copy(n / 2, n / 4), copy(0, n / 2), copy(n / 2 + n / 4, n - n / 2 - n / 4)}});
    cases.push_back(
        {"the start copied into the middle", {copy(0, n / 2), copy(0, n / 2), fresh(9, 9)}});
    std::vector<Piece> small;
    for (uint32_t at = 0; at + 15000 <= n; at += 15000)
        small.insert(small.end(), {copy(at, 14997), fresh(3, uint8_t(at))});
    cases.push_back({"many small edits", small});
    return cases;
}

TEST(LzssReuse, SameStreamAsSerialOnMadeTargets) {
    const struct {
        const char* what;
        Bytes source;
    } sources[] = {
        {"random with copies", mixed(120000, 1)}, {"flat", Bytes(70000, 0x41)},
        {"period 5", periodic(70000, 5)},         {"period 18", periodic(70000, 18)},
        {"period 4096", periodic(70000, 4096)},   {"incompressible", incompressible(60000, 2)},
    };
    for (const auto& s : sources) {
        const Bytes coded = serial(s.source);
        for (const Case& c : cases_for(s.source, coded)) {
            const Made made = make(s.source, c.pieces);
            const LzssReuse reuse = {.tokens = coded.data(),
                                     .tokens_size = uint32_t(coded.size()),
                                     .source_size = uint32_t(s.source.size()),
                                     .copies = made.copies.data(),
                                     .copy_count = uint32_t(made.copies.size())};
            const Bytes expected = serial(made.target);
            EXPECT_EQ(reusing(made.target, reuse), expected) << s.what << ", " << c.what;
            // Every case leaves at least one stretch long enough to take.
            EXPECT_GT(lzss_reuse_covered(&reuse, uint32_t(made.target.size())), 0u)
                << s.what << ", " << c.what;
        }
    }
}

// Where the same bytes end: a match exactly as far back as the window reaches, whose first byte
// the edit changed just before the stretch, and a match whose last byte is the edit just after
// it. In either place the source's token is not the target's.
TEST(LzssReuse, SameStreamAsSerialAtTheEdgesOfTheCopies) {
    constexpr uint32_t reach = LZSS_WINDOW - 18;
    Bytes source = incompressible(60000, 6);
    const uint32_t u = 20000, v = 40000;
    for (uint32_t k = 0; k < 24; k++) {
        source[u + reach + k] = source[u + k];
        source[v + 5000 + k] = source[v + k];
    }
    const Bytes coded = serial(source);
    const std::vector<Piece> cases[] = {
        {copy(0, u), fresh(1, 1), copy(u + 1, 60000 - u - 1)},
        {copy(0, v + 5017), fresh(1, 2), copy(v + 5018, 60000 - v - 5018)},
    };
    for (const auto& pieces : cases) {
        const Made made = make(source, pieces);
        const LzssReuse reuse = {.tokens = coded.data(),
                                 .tokens_size = uint32_t(coded.size()),
                                 .source_size = uint32_t(source.size()),
                                 .copies = made.copies.data(),
                                 .copy_count = uint32_t(made.copies.size())};
        EXPECT_EQ(reusing(made.target, reuse), serial(made.target)) << made.copies[1].target;
    }
}

// A source stream of literals only decodes to the source too, but is not the serial encoder's:
// its tokens are taken all the same, and the stream differs from the serial one; which is why
// the job takes only tokens proven beforehand. Damaged streams cost nothing but the result.
TEST(LzssReuse, OtherSourceStreamsAreTakenAsTheyAre) {
    const Bytes source = mixed(60000, 3);
    const Made made = make(source, {copy(0, 20000), fresh(4, 1), copy(20000, 40000)});
    Bytes literals;
    uint64_t bit = 0;
    auto put = [&](int n, uint32_t v) {
        for (int i = n - 1; i >= 0; i--, bit++) {
            if ((bit & 7) == 0) literals.push_back(0);
            literals.back() |= uint8_t((v >> i & 1) << (7 - (bit & 7)));
        }
    };
    for (uint8_t b : source)
        put(9, 0x100u | b);
    put(18, 0);
    const Bytes garbage = incompressible(30000, 4);
    const Bytes cut(literals.begin(), literals.begin() + literals.size() / 2);
    const Bytes* const streams[] = {&literals, &garbage, &cut};
    for (const Bytes* tokens : streams) {
        const LzssReuse reuse = {.tokens = tokens->data(),
                                 .tokens_size = uint32_t(tokens->size()),
                                 .source_size = uint32_t(source.size()),
                                 .copies = made.copies.data(),
                                 .copy_count = uint32_t(made.copies.size())};
        const Bytes coded = reusing(made.target, reuse);
        if (tokens == &literals) {
            EXPECT_NE(coded, serial(made.target));
        }
    }
}

// Every allocation failing in turn: the encoding reports it (0) and leaves nothing allocated.
TEST(LzssReuse, AllocationFailures) {
    const Bytes source = mixed(50000, 5);
    const Bytes coded = serial(source);
    const Made made = make(source, {copy(0, 25000), fresh(3, 1), copy(25000, 25000)});
    const Bytes expected = serial(made.target);
    const LzssReuse reuse = {.tokens = coded.data(),
                             .tokens_size = uint32_t(coded.size()),
                             .source_size = uint32_t(source.size()),
                             .copies = made.copies.data(),
                             .copy_count = uint32_t(made.copies.size())};
    alloc_sweep([&] {
        Stream* in = mem_stream_open(made.target.data(), uint32_t(made.target.size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        bool ok = in && out && lzss_encode_reuse(in, out, &reuse) == made.target.size() &&
                  contents(out) == expected;
        stream_close(in);
        stream_close(out);
        return ok;
    });
}

} // namespace
