// The LZSS encoder shared out over threads against the serial one, byte for byte: random,
// flat, periodic and incompressible inputs and members of the sample game, with the chunks'
// edges inside matches, at token starts, at the window's edges and in the last bytes, one to
// eight threads, and batches that leave a chunk waiting; then its allocation failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coding/lzss.h"
#include "coding/lzss_threads.h"
#include "stream/mem_stream.h"
#include "tests/core/lzss_made_inputs.h"
#include "tests/support/archive_members.h"
#include "tests/support/tracking_alloc.h"
#include "threads/threads.h"
#include "tools/shared/bytes.h"

namespace {

// A stream that keeps what is written to it without the allocation layer, whose blocks the
// budget counts.
uint32_t collect(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    static_cast<Bytes*>(impl)->insert(static_cast<Bytes*>(impl)->end(), bytes,
                                      bytes + size_t{size} * count);
    return count;
}

const StreamOps collect_ops = {.write = collect};

// first == 0: lzss_encode_threads; otherwise lzss_encode_chunked with those chunks. Checks the
// result and where the input was left.
Bytes threaded(const Bytes& plain, uint32_t threads, uint32_t first = 0, uint32_t chunk = 0) {
    Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    uint32_t read = first == 0 ? lzss_encode_threads(in, out, threads)
                               : lzss_encode_chunked(in, out, threads, first, chunk);
    EXPECT_EQ(read, plain.size());
    EXPECT_EQ(stream_tell(in), int32_t(plain.size()));
    Bytes coded = contents(out);
    stream_close(in);
    stream_close(out);
    return coded;
}

// Where the serial stream's tokens start, and each one's length, read off its bits.
Bytes periodic(uint32_t size, uint32_t period, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (uint32_t i = 0; i < size; i++)
        out[i] = uint8_t(i % period * 37);
    // Rare noise, so that the parses fall in step and out again.
    for (uint32_t n = 0; n < size / 20000; n++)
        out[rng() % size] = uint8_t(rng());
    return out;
}

// Splits given by where their edges fall. A chunk of `chunk` bytes after the first gives more
// edges: with small chunks many batches, each leaving its last chunk waiting for the next.
struct Split {
    const char* where;
    uint32_t first;
    uint32_t chunk;
};

std::vector<Split> splits_for(const Bytes& plain, const std::vector<Token>& tokens) {
    const auto size = uint32_t(plain.size());
    std::vector<Split> splits;
    uint32_t inside = 0, start = 0;
    for (const Token& t : tokens) {
        if (inside == 0 && t.length >= 6 && t.at > 9000) inside = t.at + t.length / 2;
        if (start == 0 && t.at > 20000) start = t.at;
    }
    if (inside != 0) splits.push_back({"inside a match", inside, inside + 3});
    if (start != 0) splits.push_back({"at a token start", start, 777});
    for (uint32_t edge : {8174u, 8191u, 8192u, 8193u, 16384u})
        if (edge < size) splits.push_back({"at the window's edge", edge, 8192});
    for (uint32_t back : {1u, 3u, 17u, 18u, 19u})
        if (back < size) splits.push_back({"in the last bytes", size - back, 1000});
    if (size > 10) splits.push_back({"last bytes after a chunk", size / 2, size - size / 2 - 2});
    splits.push_back({"small chunks, many batches", 5000, 3001});
    splits.push_back({"chunks shorter than the parse's run past them", 900, 1500});
    return splits;
}

void expect_same(const Bytes& plain, const std::string& what) {
    const Bytes expected = serial(plain);
    const std::vector<Token> tokens = tokens_of(expected, uint32_t(plain.size()));
    for (uint32_t threads : {1u, 3u, 8u}) {
        EXPECT_EQ(threaded(plain, threads), expected) << what << ", chunks of its own, " << threads;
        for (const Split& s : splits_for(plain, tokens))
            EXPECT_EQ(threaded(plain, threads, s.first, s.chunk), expected)
                << what << ", edges " << s.where << " (first " << s.first << ", then " << s.chunk
                << "), " << threads << " threads";
    }
}

TEST(LzssThreads, SameStreamAsSerialOnMadeInputs) {
    const struct {
        const char* what;
        Bytes plain;
    } inputs[] = {
        {"random with copies", mixed(150000, 1)},
        {"random with copies, past a sweep of the chains", mixed(200000, 2)},
        {"flat", Bytes(90000, 0)},
        {"flat from the start, then copies",
         [] {
             Bytes b(30000, 0x55);
             Bytes m = mixed(40000, 3);
             b.insert(b.end(), m.begin(), m.end());
             return b;
         }()},
        {"period 5", periodic(80000, 5, 4)},
        {"period 18", periodic(80000, 18, 5)},
        {"period 4096", periodic(80000, 4096, 6)},
        {"incompressible", incompressible(50000, 7)},
        {"a few bytes", Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 4}},
        {"one byte", Bytes{9}},
        {"empty", Bytes{}},
    };
    for (const auto& input : inputs)
        expect_same(input.plain, input.what);
}

TEST(LzssThreads, SameStreamAsSerialOnTheSampleGame) {
    std::vector<ArchiveMember> members;
    ASSERT_TRUE(
        read_archive_members(std::string(QM_SAMPLE_DIR) + "/original/orvex2.dat", 1, &members));
    for (const ArchiveMember& m : members) {
        if (m.name == "sys_menu.bmp" || m.name == "bgm_00.wav" || m.name == "ev_0000.scn")
            expect_same(m.bytes, m.name);
        if (m.name == "op_movie.ani") {
            // Whole, in chunks of the encoder's own choosing, and a stretch of it in small ones.
            const Bytes expected = serial(m.bytes);
            for (uint32_t threads : {2u, 8u})
                EXPECT_EQ(threaded(m.bytes, threads), expected) << m.name << ", " << threads;
            Bytes part(m.bytes.begin() + 3000000, m.bytes.begin() + 3400000);
            expect_same(part, "a stretch of op_movie.ani");
        }
    }
}

// A long input, encoded on the most threads, holds no more in flight than the budget says,
// whatever its length: chunks of at most 1 MiB in batches, the stream the serial one.
TEST(LzssThreads, WorkInFlightWithinItsBudget) {
    const Bytes plain = incompressible(40u << 20, 9);
    const Bytes expected = serial(plain);
    Bytes coded;
    Stream out = {.ops = &collect_ops, .impl = &coded};
    Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
    ASSERT_NE(in, nullptr);
    tracking.peak_bytes = tracking.bytes;
    const size_t before = tracking.bytes;
    EXPECT_EQ(lzss_encode_threads(in, &out, THREADS_MAX), plain.size());
    EXPECT_LE(tracking.peak_bytes - before, size_t{LZSS_THREADS_BUDGET});
    stream_close(in);
    EXPECT_TRUE(coded == expected);
}

// Every allocation failing in turn: the encoding reports it (0) and leaves nothing allocated.
TEST(LzssThreads, AllocationFailures) {
    const Bytes plain = mixed(40000, 8);
    const Bytes expected = serial(plain);
    alloc_sweep([&] {
        Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        bool ok = in && out && lzss_encode_chunked(in, out, 3, 7000, 5000) == plain.size() &&
                  contents(out) == expected;
        stream_close(in);
        stream_close(out);
        return ok;
    });
}

} // namespace
