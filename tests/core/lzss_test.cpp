// The LZSS codec: the worked streams, byte-for-byte agreement with the plain reference codec on
// varied inputs, any input to the decoder, stream positions, and allocation failures. Every
// case runs over memory streams (read in place) and over a stream of another kind (read a byte
// at a time), which must give the same bytes, results and positions; a decoding in place also
// runs into an output with room for it, decoded where it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coding/lzss.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"
#include "tests/core/lzss_reference.h"
#include "tests/support/fault_stream.h"
#include "tests/support/forward_stream.h"
#include "tests/support/tracking_alloc.h"
#include "tools/shared/bytes.h"

namespace {

enum Path { IN_PLACE, BYTEWISE };
const Path paths[] = {IN_PLACE, BYTEWISE};

Stream* wrap(Stream* memory, Path path) {
    return path == IN_PLACE ? memory : stream_new(&forward_ops, memory);
}

Bytes contents(Stream* stream) {
    if (stream->ops == &forward_ops) stream = static_cast<Stream*>(stream->impl);
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(stream, &size);
    return data ? Bytes(data, data + size) : Bytes{};
}

struct Outcome {
    Bytes out;
    uint32_t result;
    int32_t in_position;
};

Outcome encode(const Bytes& plain, Path path, int32_t skip = 0) {
    Stream* in = wrap(mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ), path);
    Stream* out = wrap(mem_stream_create(MEM_READ | MEM_WRITE), path);
    stream_seek(in, skip, 0);
    Outcome run;
    run.result = lzss_encode(in, out);
    run.in_position = stream_tell(in);
    run.out = contents(out);
    stream_close(in);
    stream_close(out);
    return run;
}

Outcome decode_once(const Bytes& coded, uint32_t size, Path path, int32_t skip, bool room) {
    Stream* in = wrap(mem_stream_open(coded.data(), uint32_t(coded.size()), MEM_READ), path);
    Stream* out = wrap(mem_stream_create(MEM_READ | MEM_WRITE), path);
    stream_seek(in, skip, 0);
    // Bytes already in the output, which the ring's starting zeros must not be taken from.
    const Bytes before = {0xee, 0xee, 0xee};
    if (room) {
        stream_write(before.data(), 1, uint32_t(before.size()), out);
        EXPECT_TRUE(mem_stream_reserve(out, size + LZSS_DECODE_SLACK));
    }
    Outcome run;
    run.result = lzss_decode(in, out, size);
    run.in_position = stream_tell(in);
    run.out = contents(out);
    if (room) {
        EXPECT_TRUE(std::equal(before.begin(), before.end(), run.out.begin()));
        const auto prefix = static_cast<std::ptrdiff_t>(std::min(run.out.size(), before.size()));
        run.out.erase(run.out.begin(), run.out.begin() + prefix);
    }
    stream_close(in);
    stream_close(out);
    return run;
}

// Read in place, the output is decoded both through the decoder's state and, where the size
// allows, straight into a memory stream with room for it: the two must agree in everything.
Outcome decode(const Bytes& coded, uint32_t size, Path path, int32_t skip = 0) {
    Outcome run = decode_once(coded, size, path, skip, false);
    if (path == IN_PLACE && size <= (1u << 24)) {
        Outcome into_room = decode_once(coded, size, path, skip, true);
        EXPECT_EQ(into_room.out, run.out) << "decoded into the output's room";
        EXPECT_EQ(into_room.result, run.result);
        EXPECT_EQ(into_room.in_position, run.in_position);
    }
    return run;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Tokens written out by hand, most significant bit first, ending with the end marker.
struct Tokens {
    Bytes bytes;
    uint32_t accumulator = 0;
    int pending = 0;
    Tokens& bits(int count, uint32_t value) {
        for (int i = count - 1; i >= 0; i--) {
            accumulator = accumulator << 1 | ((value >> i) & 1);
            if (++pending == 8) bytes.push_back(uint8_t(accumulator)), accumulator = 0, pending = 0;
        }
        return *this;
    }
    Tokens& literal(char c) { return bits(1, 1).bits(8, uint8_t(c)); }
    Tokens& match(uint32_t position, uint32_t length) {
        return bits(1, 0).bits(13, position).bits(4, length - 3);
    }
    Bytes end() {
        bits(18, 0);
        if (pending) bits(8 - pending, 0);
        return bytes;
    }
};

// Inputs for the differential test, each made the same way on every run.
Bytes random_bytes(size_t n, uint32_t seed, std::vector<uint8_t> alphabet = {}) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = alphabet.empty() ? uint8_t(rng()) : alphabet[rng() % alphabet.size()];
    return b;
}

Bytes words(size_t n, uint32_t seed) {
    static const char* vocabulary[] = {"the ",   "lantern ", "of ",      "Quillmoor ",
                                       "keeps ", "its ",     "secret; ", "\"Halt!\" ",
                                       "cried ", "a ",       "guard.\n", "door ",
                                       "opens ", "slowly ",  "and ",     "then "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = vocabulary[rng() % 16];
        b.insert(b.end(), w, w + std::char_traits<char>::length(w));
    }
    b.resize(n);
    return b;
}

Bytes runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n)
        b.insert(b.end(), 1 + rng() % 40, uint8_t(rng() % 4));
    b.resize(n);
    return b;
}

// Rows of flat colour, dithered edges and noise, like an 8-bit bitmap.
Bytes bitmap(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (size_t i = 0; i < n; i++) {
        size_t x = i % 320, y = i / 320;
        if (x < 120)
            b[i] = uint8_t(y / 16);
        else if (x < 200)
            b[i] = uint8_t(((x ^ y) & 1) ? 7 : 9);
        else
            b[i] = uint8_t(rng() % 6 == 0 ? rng() : 12);
    }
    return b;
}

// Long flat and dithered stretches of a few values, broken now and then by a stray byte: long
// chains of short matches, where the longest match has to be found far down.
Bytes flat_with_breaks(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        uint8_t v = uint8_t(rng() % 3), w = uint8_t(v + 8 * (1 + rng() % 2));
        bool dither = rng() % 3 == 0;
        size_t stretch = 50 + rng() % 3000;
        for (size_t i = 0; i < stretch; i++) {
            if (rng() % 70 == 0)
                b.push_back(uint8_t(100 + rng() % 4));
            else
                b.push_back(dither && (i & 1) ? w : v);
        }
    }
    b.resize(n);
    return b;
}

// Stretches of short repeating patterns over three values, with a stray byte now and then.
Bytes periodic(size_t n, uint32_t seed, uint32_t longest_period = 6) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        size_t period = 1 + rng() % longest_period;
        uint8_t pattern[17];
        for (size_t i = 0; i < period; i++)
            pattern[i] = uint8_t(rng() % 3);
        size_t stretch = 20 + rng() % 1500;
        for (size_t i = 0; i < stretch; i++)
            b.push_back(rng() % 40 == 0 ? uint8_t(50 + rng() % 3) : pattern[i % period]);
    }
    b.resize(n);
    return b;
}

// Random bytes, then one byte value for longer than the stamps' range, then short runs of it
// with random bytes between: the chain of that value's trigram spans the long run.
Bytes long_flat(size_t run, uint32_t seed) {
    Bytes b = random_bytes(3000, seed, {0x07, 0x01, 0x02});
    b.insert(b.end(), run, 0x07);
    std::mt19937 rng(seed);
    for (int i = 0; i < 300; i++) {
        b.insert(b.end(), 3 + rng() % 30, 0x07);
        for (int j = 0; j < 3; j++)
            b.push_back(uint8_t(rng() % 3));
    }
    return b;
}

// Zeros, with the bytes 1 to 16 repeating from index 40951 to 50000: the ninth, at 40959, falls
// on window position 0, so that phase's first position joins no chain and its next one links to
// the head the chains start with, far behind; the positions that stand for the phase keep that
// link for a lap of the window. At index 56540, after a stray byte, the 16-bit stamps have come
// round to that head's value, and the lookahead there, the phase's 4 bytes and then others,
// walks the phase's chain down to that link, which must not pass for a match 0 bytes back.
Bytes stale_twin_link() {
    Bytes b(40951, 0);
    for (size_t i = 0; b.size() < 50000; i++)
        b.push_back(uint8_t(1 + i % 16));
    b.resize(56539, 0);
    b.push_back(0x80);
    for (uint8_t v : {9, 10, 11, 12})
        b.push_back(v);
    for (uint8_t v = 0xf0; v < 0xfa; v++)
        b.push_back(v);
    return b;
}

// Random 64-byte blocks, half of them copies of a recent one: matches everywhere, short chains.
Bytes recopied_blocks(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        if (b.size() > 4096 && rng() % 2) {
            size_t from = b.size() - 64 - rng() % 4000;
            for (size_t j = 0; j < 64; j++)
                b.push_back(b[from + j]);
        } else {
            for (int j = 0; j < 64; j++)
                b.push_back(uint8_t(rng()));
        }
    }
    b.resize(n);
    return b;
}

// Random bytes whose last 12 repeat those `distance` bytes earlier. Positions leave the chains
// 8174 bytes behind the lookahead, also once the input has ended: 8174 is still in reach, 8175
// is not, although its bytes are still in the window.
Bytes tail_repeats(uint32_t distance) {
    Bytes b = random_bytes(8192 + 64, distance);
    for (size_t j = b.size() - 12; j < b.size(); j++)
        b[j] = b[j - distance];
    return b;
}

TEST(Lzss, WorkedExamples) {
    struct Case {
        const char* what;
        Bytes plain;
        Bytes coded;
    };
    const Case cases[] = {
        {"empty input: the end marker alone", {}, {0x00, 0x00, 0x00}},
        {"one byte", {0x41}, {0xa0, 0x80, 0x00, 0x00}},
        {"ten equal bytes: a literal and a run from position 1",
         Bytes(10, 0x41),
         {0xa0, 0x80, 0x02, 0xc0, 0x00, 0x00}},
        {"thirty equal bytes: the longest match, then the rest",
         Bytes(30, 0x41),
         {0xa0, 0x80, 0x03, 0xe0, 0x09, 0xc0, 0x00, 0x00}},
        {"the nearest of equal matches wins; the walk stops at the whole lookahead",
         text("abcXabcYabcZabc"),
         Tokens{}
             .literal('a')
             .literal('b')
             .literal('c')
             .literal('X')
             .match(1, 3)
             .literal('Y')
             .match(5, 3)
             .literal('Z')
             .match(9, 3)
             .end()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lzss_reference_encode(c.plain), c.coded);
        for (Path path : paths) {
            SCOPED_TRACE(path == IN_PLACE ? "in place" : "bytewise");
            Outcome e = encode(c.plain, path);
            EXPECT_EQ(e.out, c.coded);
            EXPECT_EQ(e.result, c.plain.size());
            EXPECT_EQ(e.in_position, int32_t(c.plain.size()));
            Outcome d = decode(c.coded, uint32_t(c.plain.size()), path);
            EXPECT_EQ(d.out, c.plain);
            EXPECT_EQ(d.result, c.plain.size());
            // Given room for more, the decoder ends at the end marker, at the end of the stream.
            Outcome more = decode(c.coded, uint32_t(c.plain.size()) + 100, path);
            EXPECT_EQ(more.out, c.plain);
            EXPECT_EQ(more.in_position, int32_t(c.coded.size()));
        }
    }
}

TEST(Lzss, EncoderMatchesReferenceByteForByte) {
    struct Case {
        const char* what;
        Bytes plain;
    };
    const Case cases[] = {
        {"two bytes: literals only", {0x41, 0x42}},
        {"runs of a few byte values", runs(20000, 1)},
        {"text with repeated words", words(120000, 2)},
        {"random bytes: literals, chains of one or two", random_bytes(60000, 3)},
        {"bitmap rows", bitmap(150000, 4)},
        // Only four hash values: chains of some 2000 positions with long but partial matches.
        {"one crowded chain of true matches", random_bytes(20000, 5, {0x00, 0x80})},
        // The first byte's high bits do not count in the hash: most candidates differ at once.
        {"a crowded chain of colliding trigrams",
         random_bytes(20000, 6, {0x00, 0x08, 0x80, 0x88, 0xf0, 0x78})},
        {"just past one window: matches across position 0", words(8200, 7)},
        {"flat and dithered stretches with stray bytes", flat_with_breaks(200000, 9)},
        {"short repeating patterns", periodic(100000, 0)},
        {"repeating patterns of up to 17 bytes", periodic(200000, 10, 17)},
        {"one byte for longer than the stamps' range", long_flat(70000, 12)},
        {"a twin's link that the stamps come round to", stale_twin_link()},
        {"the input ends with a match at the farthest distance", tail_repeats(8174)},
        {"the input ends with bytes that left the chains", tail_repeats(8175)},
        {"three megabytes that wrap the window many times", recopied_blocks(3u << 20, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes expected = lzss_reference_encode(c.plain);
        for (Path path : paths) {
            SCOPED_TRACE(path == IN_PLACE ? "in place" : "bytewise");
            Outcome e = encode(c.plain, path);
            ASSERT_EQ(e.out, expected);
            EXPECT_EQ(e.result, c.plain.size());
            EXPECT_EQ(e.in_position, int32_t(c.plain.size()));
            Outcome d = decode(e.out, uint32_t(c.plain.size()), path);
            ASSERT_EQ(d.out, c.plain);
            EXPECT_EQ(d.result, c.plain.size());
        }
    }
}

// Whatever the bytes and the size, the decoder gives what the reference gives, takes the same
// number of input bytes, and stays inside its buffers (the sanitizer build watches that).
TEST(Lzss, DecoderMatchesReferenceOnAnyInput) {
    std::mt19937 rng(11);
    for (int i = 0; i < 400; i++) {
        Bytes coded = random_bytes(rng() % 300, rng());
        // Literals make the flag bits more often 1, so the garbage also has long outputs.
        if (i % 2)
            for (size_t j = 0; j < coded.size(); j += 2)
                coded[j] |= 0x80;
        uint32_t size = i % 5 == 0 ? 0xFFFFFFFFu : rng() % 2000;
        size_t consumed = 0;
        Bytes expected = lzss_reference_decode(coded, size, &consumed);
        for (Path path : paths) {
            Outcome d = decode(coded, size, path);
            ASSERT_EQ(d.out, expected) << "case " << i;
            EXPECT_EQ(d.result, expected.size());
            EXPECT_EQ(d.in_position, int32_t(consumed)) << "case " << i;
        }
    }
}

// A real stream with bytes after it: cut at every length, and decoded with every size up to
// the full one. Output stops exactly at size, also inside a match, and the input is taken only
// as far as the tokens used.
TEST(Lzss, DecoderStopsAtCutsAndAtSize) {
    Bytes plain = words(700, 12);
    plain.insert(plain.end(), 40, 'z');
    Bytes coded = lzss_reference_encode(plain);
    const size_t marker_end = coded.size();
    coded.push_back(0xff);
    coded.push_back(0x81);
    for (size_t cut = 0; cut <= coded.size(); cut++) {
        Bytes prefix(coded.begin(), coded.begin() + cut);
        size_t consumed = 0;
        Bytes expected = lzss_reference_decode(prefix, 0xFFFFFFFFu, &consumed);
        for (Path path : paths) {
            Outcome d = decode(prefix, 0xFFFFFFFFu, path);
            ASSERT_EQ(d.out, expected) << "cut " << cut;
            EXPECT_EQ(d.in_position, int32_t(consumed)) << "cut " << cut;
        }
    }
    for (uint32_t size = 0; size <= plain.size() + 1; size++) {
        size_t consumed = 0;
        Bytes expected = lzss_reference_decode(coded, size, &consumed);
        ASSERT_EQ(expected.size(), std::min<size_t>(size, plain.size()));
        for (Path path : paths) {
            Outcome d = decode(coded, size, path);
            ASSERT_EQ(d.out, expected) << "size " << size;
            EXPECT_EQ(d.result, expected.size());
            EXPECT_EQ(d.in_position, int32_t(consumed)) << "size " << size;
        }
    }
    EXPECT_EQ(decode(coded, 0xFFFFFFFFu, IN_PLACE).in_position, int32_t(marker_end));
}

TEST(Lzss, WorksFromTheStreamPosition) {
    Bytes plain = words(3000, 13);
    Bytes tail(plain.begin() + 7, plain.end());
    Bytes coded = lzss_reference_encode(tail);
    Bytes framed = text("header!");
    framed.insert(framed.end(), coded.begin(), coded.end());
    for (Path path : paths) {
        Outcome e = encode(plain, path, 7);
        EXPECT_EQ(e.out, coded);
        EXPECT_EQ(e.result, tail.size());
        EXPECT_EQ(e.in_position, int32_t(plain.size()));
        Outcome d = decode(framed, uint32_t(tail.size()) + 1, path, 7); // up to the end marker
        EXPECT_EQ(d.out, tail);
        EXPECT_EQ(d.in_position, int32_t(framed.size()));
    }

    // A memory stream that may not be read has nothing to give.
    Stream* unreadable = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_WRITE);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    EXPECT_EQ(lzss_encode(unreadable, out), 0u);
    EXPECT_EQ(contents(out), Bytes({0, 0, 0}));
    EXPECT_EQ(lzss_decode(unreadable, out, 100), 0u);
    EXPECT_EQ(stream_tell(unreadable), 0);
    stream_close(unreadable);
    stream_close(out);
}

// Neither codec looks at its writes' results: a write that the output refuses (the first, a
// middle or the last of them, or every one from some byte on) changes nothing in what the codec
// returns, and shows in the output's sticky error, where nothing else would tell of it.
TEST(Lzss, AFailedWriteShowsInTheOutputsError) {
    Bytes plain = random_bytes(60000, 15);
    Bytes coded = lzss_reference_encode(plain);
    for (bool encoding : {true, false}) {
        SCOPED_TRACE(encoding ? "encoder" : "decoder");
        const Bytes& in_bytes = encoding ? plain : coded;
        const Bytes& out_bytes = encoding ? coded : plain;
        // Runs the codec into out; its result, which must be the same whatever out takes.
        auto run = [&](FaultStream* fault) {
            Stream* in = mem_stream_open(in_bytes.data(), uint32_t(in_bytes.size()), MEM_READ);
            Stream* out = stream_new(&fault_stream_ops, fault);
            uint32_t result =
                encoding ? lzss_encode(in, out) : lzss_decode(in, out, uint32_t(plain.size()));
            int error = stream_error(out);
            stream_close(out);
            stream_close(in);
            EXPECT_EQ(result, plain.size());
            return error;
        };
        FaultStream clean;
        EXPECT_EQ(run(&clean), 0);
        EXPECT_TRUE(clean.bytes == std::string(out_bytes.begin(), out_bytes.end()));
        const uint32_t writes = clean.writes;
        ASSERT_GE(writes, 3u);
        for (uint32_t failing : {1u, writes / 2, writes}) {
            FaultStream once{.failing_write = failing};
            EXPECT_NE(run(&once), 0) << "write " << failing << " of " << writes;
        }
        FaultStream cut{.write_budget = out_bytes.size() / 2};
        EXPECT_NE(run(&cut), 0) << "every write from the middle on";
    }
}

TEST(Lzss, WithoutWorkingStateNothingIsReadOrWritten) {
    Bytes plain = words(500, 14);
    Bytes coded = lzss_reference_encode(plain);
    for (Path path : paths) {
        Stream* in = wrap(mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ), path);
        Stream* out = wrap(mem_stream_create(MEM_READ | MEM_WRITE), path);
        Stream* coded_in =
            wrap(mem_stream_open(coded.data(), uint32_t(coded.size()), MEM_READ), path);
        tracking_fail_at(1);
        EXPECT_EQ(lzss_encode(in, out), 0u);
        tracking_fail_at(1);
        EXPECT_EQ(lzss_decode(coded_in, out, uint32_t(plain.size())), 0u);
        tracking_fail_at(0);
        EXPECT_EQ(stream_tell(in), 0);
        EXPECT_EQ(stream_tell(coded_in), 0);
        EXPECT_TRUE(contents(out).empty());
        stream_close(in);
        stream_close(out);
        stream_close(coded_in);
    }

    // Every allocation of a round trip through memory streams may fail; nothing leaks.
    alloc_sweep([&] {
        Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
        Stream* packed = mem_stream_create(MEM_READ | MEM_WRITE);
        Stream* unpacked = mem_stream_create(MEM_READ | MEM_WRITE);
        bool ok = in && packed && unpacked && lzss_encode(in, packed) == plain.size() &&
                  contents(packed) == coded && stream_seek(packed, 0, 0) == 0 &&
                  lzss_decode(packed, unpacked, uint32_t(plain.size())) == plain.size() &&
                  contents(unpacked) == plain;
        stream_close(in);
        stream_close(packed);
        stream_close(unpacked);
        return ok;
    });
}

} // namespace

// With the caller's working state the encoder gives the stream lzss_encode gives, allocating
// nothing, however the state was left by an encoding before; a stream it cannot read in place
// gives 0 with nothing read or written.
TEST(Lzss, EncodingWithTheCallersState) {
    void* state = alloc_new(lzss_encode_state_bytes());
    ASSERT_NE(state, nullptr);
    for (const Bytes& plain : {words(120000, 2), words(700, 3), Bytes(20000, 0), Bytes{}}) {
        Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        ASSERT_TRUE(mem_stream_reserve(out, uint32_t(plain.size() * 9 / 8 + 16)));
        const long calls = tracking.calls;
        EXPECT_EQ(lzss_encode_with(in, out, state), plain.size());
        EXPECT_EQ(tracking.calls, calls) << "an allocation";
        EXPECT_EQ(contents(out), lzss_reference_encode(plain));
        EXPECT_EQ(stream_tell(in), int32_t(plain.size()));
        stream_close(in);
        stream_close(out);
    }
    const Bytes plain = words(500, 14);
    Stream* in = wrap(mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ), BYTEWISE);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    EXPECT_EQ(lzss_encode_with(in, out, state), 0u);
    EXPECT_EQ(stream_tell(in), 0);
    EXPECT_TRUE(contents(out).empty());
    stream_close(in);
    stream_close(out);
    alloc_free(state);
}
