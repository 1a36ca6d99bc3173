// The encoder against the installer's applier: every delta must rebuild its target exactly, pass
// the well-formedness walk, and stay within a size that shows the matches were found.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "patch/patch_apply.h"
#include "stream/mem_stream.h"
#include "tools/delta/delta_check.h"
#include "tools/delta/delta_encoder.h"
#include "tools/shared/bytes.h"

namespace {

// An xorshift generator: the bytes depend only on the seed and the position, so a failing pair
// comes out the same on every run, and a shorter result is a prefix of a longer one with the same
// seed.
Bytes random_bytes(size_t n, uint32_t seed) {
    Bytes out(n);
    // The state must not start at zero, since shifting and xoring zero gives zero forever. Adding
    // 1 keeps seed 0 usable.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The range is not checked here: from + n must not exceed b.size().
Bytes slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + from, b.begin() + from + n);
}

Bytes text_like(size_t n, uint32_t seed) {
    static const char* words[] = {
        "the ",  "quill ", "moor ", "sword ", "of ",  "ancient ", "king ", "\"Open the gate!\" ",
        "gold ", "and ",   "\r\n",  "vex ",   "ruin "};
    Bytes r = random_bytes(n, seed), out;
    for (size_t i = 0; out.size() < n; ++i) {
        // Every word has at least two bytes, so the loop ends before i reaches n. With n of 0 the
        // loop is skipped, and with it the modulo by zero.
        const char* w = words[r[i % n] % (sizeof words / sizeof *words)];
        out.insert(out.end(), w, w + std::strlen(w));
    }
    // The last word may overshoot n and is cut, possibly in its middle.
    out.resize(n);
    return out;
}

struct Pair {
    const char* name;
    Bytes source;
    Bytes target;
    size_t max_delta; // a delta larger than this has missed matches it should have found
};

// The limits follow from the bit layout. An operation is one kind bit (0 copy, 1 literal run) and
// its numbers, in groups of 8 bits that hold 7 bits of value. The end marker is a copy of length
// 0, so 9 bits, followed by padding and the zero byte.
std::vector<Pair> pairs() {
    Bytes r = random_bytes(100000, 1);
    Bytes s = random_bytes(size_t{64} * 1024, 2);
    Bytes t = text_like(60000, 3);
    Bytes words = text_like(3000, 4);
    Bytes ins = random_bytes(40, 5);
    std::vector<Pair> p;
    // The marker's 9 bits pad to 2 bytes, and the zero byte makes 3: the smallest delta there is.
    p.push_back({"both empty", {}, {}, 3});
    p.push_back({"empty target", r, {}, 3});
    p.push_back({"empty source", {}, slice(r, 0, 5000), 5000 + 8});
    // Only the first s has to be literal. The other 131072 bytes can be one copy from output byte
    // 0 that reads on into what it has just produced.
    p.push_back({"empty source, repeats in the target", {}, cat({s, s, s}), s.size() + 32});
    p.push_back({"identical", r, r, 12});
    // A literal run of one byte takes 1 + 8 + 8 bits and the marker 9. These 26 bits fill 4 bytes,
    // and the zero byte makes 5.
    p.push_back({"one byte each", {0x41}, {0x42}, 5});
    // The three slices of r together are the whole of r. The limit counts both pieces of ins at
    // the end as literals, although they could be copied from the output.
    p.push_back({"insertions", r,
                 cat({slice(r, 0, 30000), ins, slice(r, 30000, 50000), slice(ins, 0, 7),
                      slice(r, 80000, 20000), ins}),
                 40 + 7 + 40 + 48});
    p.push_back({"deletions", r,
                 cat({slice(r, 0, 12345), slice(r, 20000, 40000), slice(r, 99000, 1000)}), 40});
    // Blocks moved by amounts that are not multiples of any block size.
    p.push_back({"moved blocks", r,
                 cat({slice(r, 70001, 29999), slice(r, 0, 33333), slice(r, 50000, 20001),
                      slice(r, 33333, 16667)}),
                 48});
    p.push_back({"block duplicated from the source", s, cat({s, slice(s, 1000, 20000), s}), 40});
    // The target repeats the source: a source copy must stop at the source's end even though
    // the bytes after it (the start of the target) would go on matching.
    p.push_back({"target is the source twice", s, cat({s, s}), 24});
    p.push_back({"source tail only", s, slice(s, s.size() - 777, 777), 12});
    // The target's runs are longer than the source's, so one source copy cannot cover them. A copy
    // from the output that overlaps itself can extend a run to any length.
    p.push_back(
        {"runs", cat({Bytes(5000, 0), slice(r, 0, 100), Bytes(3000, 0xFF)}),
         cat({Bytes(9000, 0), Bytes(1, 7), Bytes(70000, 0xFF), Bytes(3, 0), Bytes(129, 'x')}), 48});
    // Ten plain literals would take 98 bits, 14 bytes with padding and zero byte, which is over
    // the limit. Literal "ab" and an overlapping copy of 8 take 51 bits, or 8 bytes.
    p.push_back({"overlapping repeat of a short pattern",
                 {},
                 cat({Bytes{'a', 'b'}, Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}}),
                 12});
    p.push_back({"text with small edits", t,
                 cat({slice(t, 0, 10000), slice(words, 0, 500), slice(t, 10100, 30000),
                      slice(t, 45000, 15000), slice(t, 40100, 5000)}),
                 600});
    // Edits in data of two byte values, where every short key occurs all over the source: the
    // copy after each edit must still find where the old content resumes.
    Bytes plain = random_bytes(400000, 10);
    // Keeps one random bit per byte, giving the values 0 and 17.
    for (auto& b : plain)
        b = static_cast<uint8_t>((b & 1) * 17);
    Bytes edited;
    for (size_t i = 0; i < 20; ++i) {
        Bytes piece = slice(plain, i * 20000, 20000);
        Bytes fresh = random_bytes(100 + i, 20 + static_cast<uint32_t>(i));
        edited.insert(edited.end(), piece.begin(), piece.begin() + 9000);
        edited.insert(edited.end(), fresh.begin(), fresh.end());
        // Piece i also loses 3 * i source bytes after the insertion: none for the first, 57 for
        // the last. The distance between source and target positions therefore changes by a
        // different amount at each edit.
        edited.insert(edited.end(), piece.begin() + 9000 + 3 * i, piece.end());
    }
    // The fresh bytes add up to 2190, which leaves 690 of the 2880 for copies and run headers.
    p.push_back({"edits in data of two byte values", plain, edited, size_t{20} * (120 + 24)});
    p.push_back({"unrelated random", slice(r, 0, 20000), s, s.size() + s.size() / 64 + 16});
    // Literal runs whose lengths take one, two and three groups.
    p.push_back({"literal run of 127", {}, random_bytes(127, 7), 127 + 4});
    p.push_back({"literal run of 128", {}, random_bytes(128, 8), 128 + 5});
    // 16384 is the first length over 14 bits, so it needs a third group: 1 + 24 + 9 bits besides
    // the data, 5 bytes, plus the zero byte.
    p.push_back({"literal run of 16384", {}, random_bytes(16384, 9), 16384 + 6});
    return p;
}

// Rebuilds the target with the installer's applier; PATCH_OK and the bytes written.
int apply(const Bytes& source, const Bytes& delta, uint32_t target_size, Bytes* out) {
    // The checksum is taken from the same source bytes that the stream below serves, so record and
    // source agree.
    PatchRecord record = {
        .name = "pair",
        .delta = delta.data(),
        .delta_size = static_cast<uint32_t>(delta.size()),
        .source_size = static_cast<uint32_t>(source.size()),
        .target_size = target_size,
        .source_checksum = patch_checksum(source.data(), static_cast<uint32_t>(source.size())),
    };
    ProgressSink progress = progress_silent();
    Stream* in = mem_stream_open(source.data(), static_cast<uint32_t>(source.size()), MEM_READ);
    Stream* target = mem_stream_create(MEM_READ | MEM_WRITE);
    if (!in || !target) {
        stream_close(in);
        stream_close(target);
        return -1;
    }
    int result = patch_apply(target, in, &record, &progress);
    uint32_t size = 0;
    uint8_t* bytes = mem_stream_buffer(target, &size);
    // Copied while the target stream is still open, and whatever the result was. A null buffer
    // gives an empty vector regardless of size.
    out->assign(bytes, bytes + (bytes ? size : 0));
    stream_close(target);
    stream_close(in);
    return result;
}

TEST(DeltaEncode, RoundTripsEveryPairWellFormed) {
    for (const Pair& p : pairs()) {
        SCOPED_TRACE(p.name);
        Bytes delta = delta_encode(p.source.data(), static_cast<uint32_t>(p.source.size()),
                                   p.target.data(), static_cast<uint32_t>(p.target.size()));
        // The check sees only the delta and the source's size. The target size it reports is the
        // sum of the operations' lengths, compared here with the real one.
        DeltaCheck check =
            delta_check(delta.data(), delta.size(), static_cast<uint32_t>(p.source.size()));
        EXPECT_TRUE(check.ok) << check.error << " at bit " << check.bit;
        EXPECT_EQ(check.target_size, p.target.size());
        EXPECT_LE(delta.size(), p.max_delta);
        Bytes rebuilt;
        EXPECT_EQ(apply(p.source, delta, static_cast<uint32_t>(p.target.size()), &rebuilt),
                  PATCH_OK);
        EXPECT_TRUE(rebuilt == p.target);
    }
}

// Deltas written bit by bit ('0', '1'; spaces for reading), checked against a source of 3 bytes.
Bytes from_bits(const char* bits) {
    // Bits fill each byte from the top, and the unused low bits of the last byte stay 0. "0
    // 00000110" becomes 03 00, so a case that is not a multiple of 8 bits gains zero padding.
    Bytes out;
    int n = 0;
    for (const char* c = bits; *c; ++c) {
        if (*c == ' ') continue;
        if (n % 8 == 0) out.push_back(0);
        if (*c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Addresses run through the source first and then the output. With 3 source bytes, address 3
// (00000110) is output byte 0 and address 4 is output byte 1.
TEST(DeltaCheck, JudgesEachRule) {
    struct Case {
        const char* bits;
        bool ok;
        uint32_t target_size;
        const char* why;
    };
    // copy 3 from 0, copy 3 from output 0, literal "!", end, padding, trailing byte
    const char* example =
        "0 00000110 00000000  0 00000110 00000110  1 00000010 00100001  0 00000000 0000"
        " 00000000";
    // For a refused delta, target_size is what the operations before the fault produced: 7 when
    // only the trailing byte is missing, 1 when the copy after a single literal is bad.
    const Case cases[] = {
        {example, true, 7, "the applier's own example, with its trailing byte"},
        {"0 00000110 00000000  0 00000110 00000110  1 00000010 00100001  0 00000000 0000", false, 7,
         "the trailing zero byte is missing"},
        {"0 00000000 0000000 00000000 00000000", false, 0, "a second trailing byte"},
        {"0 00000000 0000001 00000000", false, 0, "padding that is not zero"},
        {"0 00000000 0000000 00000001", false, 0, "trailing byte that is not zero"},
        {"1 00000000  0 00000000 000000 00000000", true, 0, "an empty literal run is allowed"},
        {"0 00000110 00000010  0 00000000 000000 00000000", false, 0,
         "source copy past the source's end"},
        {"1 00000010 01000001  0 00000100 00000110  0 00000000 00000 00000000", true, 3,
         "output copy from output byte 0 may overlap what it produces"},
        {"1 00000010 01000001  0 00000010 00001000  0 00000000 00000 00000000", false, 1,
         "output copy from a byte not yet produced"},
        {"1 00000100 01000001", false, 0, "literal run cut short"},
        {"0 0000001", false, 0, "number cut short"},
        {"0 00000110", false, 0, "copy without its address"},
        {"1 00000000 1 00000000 1 00000000 1 00000000 1 00000000 1 00000000 1 00000000 1 00000000",
         false, 0, "data ends where a kind bit is due: no end marker"},
        {"0 11111111 11111111 11111111 11111111 11111110", false, 0, "number over 32 bits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes delta = from_bits(c.bits);
        DeltaCheck check = delta_check(delta.data(), delta.size(), 3);
        // error is null for an accepted delta, and a null string must not reach the message.
        EXPECT_EQ(check.ok, c.ok) << (check.error ? check.error : "");
        EXPECT_EQ(check.ok, check.error == nullptr);
        EXPECT_EQ(check.target_size, c.target_size);
    }
}

} // namespace
