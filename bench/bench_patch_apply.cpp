// Speed of the delta applier on a 16 MB source/target pair with a realistic edit (changed
// bytes, insertions, deletions, moved blocks). The delta comes from a throwaway block-matching
// encoder here in the benchmark; it only has to be a fair, copy-heavy delta. Memory to memory and
// file to file, medians of 15 runs. Against other programs as whole processes:
// bench/compare_delta_tools.sh.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "patch/patch_apply.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tools/shared/bytes.h"

namespace {

// Generates a source and an edited target from fixed seeds, so every run measures the same data,
// encodes the target as literal and copy operations, and times patch_apply on the result. Control
// runs from main into table, which prepares the data once and then alternates a memory run with a
// file run. Both timers share one PatchRecord that points into the delta buffer, so that buffer
// has to outlive the loop. A negative time is the failure signal that passes from the timers back
// to table.
struct Random {
    // Must start nonzero: the shifts and xors map zero to itself, so the sequence would never
    // leave it.
    uint64_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    // n must be above zero, as it is the divisor; results run from 0 to n - 1.
    uint32_t below(uint32_t n) { return next() % n; }
};

constexpr uint32_t PAIR_SIZE = 16u << 20;

// A source that looks like a game file: runs of text, tables of small records and stretches of
// noise (compressed data).
Bytes make_source() {
    static const char* const words[] = {"the",  "lantern", "quill",  "moor", "door", "key", "you",
                                        "open", "north",   "cellar", "\n",   "said", "a",   "of"};
    Random r{0x9E3779B97F4A7C15ull};
    Bytes s;
    s.reserve(PAIR_SIZE);
    while (s.size() < PAIR_SIZE) {
        uint32_t kind = r.below(3);
        uint32_t length = 2048 + r.below(65536);
        // Clamped so that the last stretch ends exactly at PAIR_SIZE.
        size_t end = std::min<size_t>(PAIR_SIZE, s.size() + length);
        if (kind == 0) {
            while (s.size() < end) {
                const char* w = words[r.below(std::size(words))];
                s.insert(s.end(), w, w + std::strlen(w));
                s.push_back(' ');
            }
            // The last word or its space may run past end; the surplus is cut off here.
            s.resize(end);
        } else if (kind == 1) {
            for (uint32_t id = 0; s.size() < end; id++) {
                uint8_t record[16] = {static_cast<uint8_t>(id),
                                      static_cast<uint8_t>(id >> 8),
                                      0,
                                      0,
                                      static_cast<uint8_t>(r.below(4)),
                                      0,
                                      0x40,
                                      0};
                // The last record of a stretch is cut short when fewer than 16 bytes remain, so
                // the size never passes end.
                s.insert(s.end(), record, record + std::min<size_t>(16, end - s.size()));
            }
        } else {
            while (s.size() < end)
                s.push_back(static_cast<uint8_t>(r.next()));
        }
    }
    return s;
}

// The edit: mostly unchanged stretches, some with scattered changed bytes (relocations, retyped
// numbers), new material inserted, stretches deleted and blocks moved from elsewhere.
Bytes make_target(const Bytes& s) {
    Random r{0xD1B54A32D192ED03ull};
    Bytes t;
    t.reserve(s.size() + s.size() / 16);
    size_t at = 0;
    while (at < s.size() && t.size() < PAIR_SIZE) {
        uint32_t pick = r.below(100);
        // Ranges from 1024 to 33791 bytes, less near the end of the source, so reading from at
        // never leaves s.
        size_t length = std::min<size_t>(s.size() - at, 1024 + r.below(32768));
        if (pick < 55) { // unchanged
            t.insert(t.end(), s.begin() + at, s.begin() + at + length);
            at += length;
        } else if (pick < 75) { // scattered changes
            size_t first = t.size();
            t.insert(t.end(), s.begin() + at, s.begin() + at + length);
            // Starts within the first 400 bytes of the copied stretch, then steps 200 to 999
            // bytes; a short final stretch may get no change at all.
            for (size_t i = first + r.below(400); i < t.size(); i += 200 + r.below(800))
                t[i] = static_cast<uint8_t>(t[i] + 1 + r.below(255));
            at += length;
        } else if (pick < 85) { // insertion of new text
            for (uint32_t n = 16 + r.below(3000); n > 0; n--)
                t.push_back(static_cast<uint8_t>(' ' + r.below(90)));
        } else if (pick < 93) { // deletion
            at += std::min<size_t>(s.size() - at, 16 + r.below(4000));
        } else { // a block moved here from anywhere in the source
            // The source must be longer than the longest stretch, or below would get zero here. at
            // stays put, so a moved block is an extra copy and its original can still follow in
            // place.
            size_t from = r.below(static_cast<uint32_t>(s.size() - length));
            t.insert(t.end(), s.begin() + from, s.begin() + from + length);
        }
    }
    // The last step can overshoot PAIR_SIZE. Taking the smaller size means a target that ended
    // early is not padded with zeros.
    t.resize(std::min<size_t>(t.size(), PAIR_SIZE));
    return t;
}

// ---- The throwaway encoder: 32-byte blocks of the source found by a rolling hash ----

struct BitWriter {
    Bytes out;
    // Holds the n bits not yet written, right-aligned; n is 0 to 7 between calls.
    uint64_t acc = 0;
    int n = 0;
    // Takes the low count bits of value, most significant first. With 7 bits waiting and 32 new
    // ones, 39 bits are in use, well within the accumulator.
    void put(uint32_t value, int count) {
        acc = (acc << count) | (value & ((1ull << count) - 1));
        n += count;
        while (n >= 8) {
            n -= 8;
            out.push_back(static_cast<uint8_t>(acc >> n));
        }
        acc &= (1ull << n) - 1;
    }
    // Groups of 7 bits, highest first, each followed by a bit that is 1 while more groups follow.
    // 300 is 2 * 128 + 44, so it becomes the bytes 5 (2, then 1) and 88 (44, then 0). Five groups
    // cover 32 bits, and stopping there keeps the shift at 28 or less.
    void number(uint32_t value) {
        int groups = 1;
        while (groups < 5 && (value >> (7 * groups)) != 0)
            groups++;
        for (int g = groups - 1; g >= 0; g--)
            put(((value >> (7 * g)) & 0x7F) << 1 | (g > 0), 8);
    }
    // Pads a partial byte with zero bits, then adds one zero byte whether or not padding was
    // needed.
    void finish() {
        if (n) put(0, 8 - n);
        out.push_back(0);
    }
};

constexpr size_t BLOCK = 32;
constexpr uint32_t MULT = 0x01000193u;

Bytes encode(const Bytes& s, const Bytes& t) {
    const int bits = 22;
    // One source offset per slot, with UINT32_MAX marking an empty one. A later block that falls
    // in the same slot replaces the earlier one.
    std::vector<uint32_t> table(size_t{1} << bits, UINT32_MAX);
    // The weight of the oldest byte in the window, needed to take that byte out again when the
    // hash rolls. All hash arithmetic wraps modulo 2^32.
    uint32_t top = 1; // MULT^(BLOCK-1)
    for (size_t i = 1; i < BLOCK; i++)
        top *= MULT;
    auto hash_at = [](const uint8_t* p) {
        uint32_t h = 0;
        for (size_t i = 0; i < BLOCK; i++)
            h = h * MULT + p[i];
        return h;
    };
    auto slot = [&](uint32_t h) { return (h * 0x9E3779B1u) >> (32 - bits); };
    // Only whole blocks at multiples of BLOCK are indexed; the scan of the target tries every
    // offset, so matches at other alignments are still found.
    for (size_t i = 0; i + BLOCK <= s.size(); i += BLOCK)
        table[slot(hash_at(&s[i]))] = static_cast<uint32_t>(i);

    BitWriter w;
    auto literal = [&](size_t from, size_t to) {
        if (from == to) return;
        w.put(1, 1);
        w.number(static_cast<uint32_t>(to - from));
        for (size_t i = from; i < to; i++)
            w.put(t[i], 8);
    };
    // Target bytes before pending are already encoded; those from pending up to i wait to become a
    // literal or part of a copy.
    size_t pending = 0, i = 0;
    uint32_t h = t.size() >= BLOCK ? hash_at(&t[0]) : 0;
    while (i + BLOCK <= t.size()) {
        uint32_t candidate = table[slot(h)];
        // Different blocks can share a slot, so the bytes themselves must agree before a copy is
        // written.
        if (candidate != UINT32_MAX && std::memcmp(&s[candidate], &t[i], BLOCK) == 0) {
            size_t from = candidate, to = i;
            // Grows the match backwards into the waiting bytes but never past pending, which would
            // encode bytes twice.
            while (to > pending && from > 0 && s[from - 1] == t[to - 1])
                from--, to--;
            // The backward steps count towards the length: a match found at i = 100 and pulled
            // back to to = 95 starts with 5 + 32 = 37 bytes, then grows forwards.
            size_t length = i - to + BLOCK;
            while (from + length < s.size() && to + length < t.size() &&
                   s[from + length] == t[to + length])
                length++;
            literal(pending, to);
            // A copy is a 0 bit, the length and the absolute source offset. Its length is at least
            // BLOCK, which leaves length 0 free to mark the end.
            w.put(0, 1);
            w.number(static_cast<uint32_t>(length));
            w.number(static_cast<uint32_t>(from));
            i = pending = to + length;
            // The scan has jumped over the copied bytes, so the hash cannot be rolled and is
            // computed afresh.
            if (i + BLOCK <= t.size()) h = hash_at(&t[i]);
            continue;
        }
        // Removes t[i], shifts the rest up one power and adds the byte entering the window. At the
        // last window there is no such byte, and the loop ends before h is used again.
        if (i + BLOCK < t.size()) h = (h - t[i] * top) * MULT + t[i + BLOCK];
        i++;
    }
    literal(pending, t.size());
    w.put(0, 1);
    w.number(0);
    w.finish();
    return w.out;
}

// ---- Timing ----

ProgressSink no_progress = progress_silent();

// Takes its own copy, so sorting leaves the caller's order alone. The list must not be empty; an
// even count yields the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Keeps only a pointer to the delta bytes, so delta must stay alive and unchanged while the record
// is used. The checksum is computed here, outside the timed stretches.
PatchRecord record_for(const Bytes& s, const Bytes& t, const Bytes& delta) {
    return PatchRecord{.name = "bench",
                       .delta = delta.data(),
                       .delta_size = static_cast<uint32_t>(delta.size()),
                       .source_size = static_cast<uint32_t>(s.size()),
                       .target_size = static_cast<uint32_t>(t.size()),
                       .source_checksum =
                           patch_checksum(s.data(), static_cast<uint32_t>(s.size()))};
}

// One file-to-file run, as the installer does it; milliseconds, or -1 on a failed result.
double time_files(const PatchRecord& record, const std::string& source, const std::string& out) {
    auto start = std::chrono::steady_clock::now();
    Stream* in = file_stream_open(source.c_str(), "rb");
    Stream* to = file_stream_open(out.c_str(), "wb");
    int result = in && to ? patch_apply(to, in, &record, &no_progress) : -1;
    // Both streams are closed before the clock stops, so the time covers opening and closing as
    // well as applying.
    stream_close(to);
    stream_close(in);
    auto stop = std::chrono::steady_clock::now();
    return result == PATCH_OK ? std::chrono::duration<double, std::milli>(stop - start).count()
                              : -1;
}

double time_memory(const PatchRecord& record, const Bytes& s, const Bytes& t) {
    Stream* in = mem_stream_open(s.data(), static_cast<uint32_t>(s.size()), MEM_READ);
    Stream* to = mem_stream_create(MEM_READ | MEM_WRITE);
    stream_seek(to, static_cast<int32_t>(t.size()), 0); // grown beforehand: time the applier only
    // Back to the start, so that the applier writes over the grown range instead of after it.
    stream_seek(to, 0, 0);
    auto start = std::chrono::steady_clock::now();
    int result = patch_apply(to, in, &record, &no_progress);
    auto stop = std::chrono::steady_clock::now();
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(to, &size);
    // The size is compared first, so memcmp never reads past the end of t. This check runs after
    // the clock has stopped.
    bool same = result == PATCH_OK && size == t.size() && std::memcmp(data, t.data(), size) == 0;
    stream_close(to);
    stream_close(in);
    return same ? std::chrono::duration<double, std::milli>(stop - start).count() : -1;
}

int table() {
    Bytes s = make_source(), t = make_target(s);
    Bytes delta = encode(s, t);
    PatchRecord record = record_for(s, t, delta);
    auto dir = std::filesystem::temp_directory_path() / "qm-bench-patch-apply";
    std::filesystem::create_directories(dir);
    write_file(dir / "source.bin", s);
    std::string out = (dir / "out.bin").string();

    const int runs = 15;
    std::vector<double> memory, files;
    for (int i = 0; i < runs; i++) {
        memory.push_back(time_memory(record, s, t));
        files.push_back(time_files(record, (dir / "source.bin").string(), out));
        if (memory.back() < 0 || files.back() < 0) {
            std::fprintf(stderr, "patch_apply failed\n");
            return 1;
        }
    }
    std::filesystem::remove_all(dir);
    std::printf("source %zu bytes, target %zu bytes, delta %zu bytes (%.2f%%)\n", s.size(),
                t.size(), delta.size(), 100.0 * delta.size() / t.size());
    std::printf("%-18s %12s %12s\n", "patch_apply", "median ms", "MB/s");
    // Bytes / 1000 / milliseconds gives millions of bytes per second: 16777216 bytes in 10 ms
    // print as 1678.
    std::printf("%-18s %12.2f %12.0f\n", "memory to memory", median(memory),
                t.size() / 1e3 / median(memory));
    std::printf("%-18s %12.2f %12.0f\n", "file to file", median(files),
                t.size() / 1e3 / median(files));
    return 0;
}

} // namespace

// Exit status is 2 when any argument is given, 1 when a run fails and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: %s\n", argv[0]);
        return 2;
    }
    return table();
}
