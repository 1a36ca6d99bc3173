// LZSS codec speed beside zlib, in the same process on the same bytes, memory to memory: each
// member of the sample game coded on its own, as the archive writer codes it, by our encoder
// (into a growing memory stream) and by zlib's compress2 at level 6 (into a buffer of
// compressBound bytes), and decoded back by our decoder (into a growing memory stream, as the
// archive reader does) and by zlib's uncompress (into a buffer of the plain size). Allocation
// of the output is timed on both sides, and both sides get it from the project's allocation
// layer (which asks for 2 MiB pages for blocks of megabytes where the kernel offers them). The
// four are run one after another on each member, and each figure is the median over the
// repetitions of the time summed over a kind's members. The encoder's output is checked against
// the plain reference encoder, and both decoders' results against the input. Synthetic data of
// three kinds follows as extra rows.
// Usage: bench_lzss [repetitions, default 5]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "coding/lzss.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"
#include "tests/core/lzss_reference.h"
#include "tests/support/archive_members.h"
#include "tools/shared/bytes.h"
#include "tools/shared/whole_file.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Dialogue scripts: speaker tags, control codes, sentences from a vocabulary with a skewed
// choice of words, numbers.
Bytes make_text(size_t n, uint32_t seed) {
    static const char* words[] = {
        "the",       "a",       "you",      "I",         "to",      "of",    "and",   "is",
        "it",        "that",    "we",       "must",      "lantern", "door",  "north", "tower",
        "Quillmoor", "captain", "never",    "again",     "before",  "night", "falls", "hold",
        "this",      "key",     "merchant", "gold",      "coins",   "sword", "rain",  "bridge",
        "why",       "what",    "remember", "forgotten", "village", "mill",  "river", "stone",
        "ancient",   "quietly", "whisper",  "letter",    "sealed",  "king",  "guard", "gate",
        "open",      "closed"};
    static const char* speakers[] = {"MIRA", "OSWIN", "GUARD", "THE OLD MAN", "NARRATOR"};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += "@say ";
        s += speakers[rng() % 5];
        s += " face=" + std::to_string(rng() % 12) + "\n\"";
        int count = 4 + int(rng() % 14);
        for (int i = 0; i < count; i++) {
            // Skewed: small indices far more often, like real word frequencies.
            uint32_t r = rng() % 1000;
            size_t w = r < 500 ? r % 10 : r < 850 ? 10 + r % 20 : 30 + r % 20;
            if (i) s += ' ';
            s += words[w];
            if (rng() % 23 == 0) s += ",";
        }
        s += (rng() % 4 == 0) ? "?\"\n" : ".\"\n";
        if (rng() % 9 == 0)
            s += "@wait " + std::to_string(rng() % 300) + "\n@flag " +
                 std::to_string(rng() % 4096) + "\n";
    }
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

// 640-pixel rows: flat backgrounds, ordered dithering between two colours, gradients, and
// sprites of noisy texture.
Bytes make_bitmap(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    const size_t width = 640;
    uint8_t sprite[64 * 64];
    for (auto& p : sprite)
        p = uint8_t(32 + rng() % 24);
    for (size_t i = 0; i < n; i++) {
        size_t x = i % width, y = (i / width) % 480, frame = i / (width * 480);
        uint8_t v;
        if (y < 160)
            v = uint8_t(200 + frame % 8); // sky, flat
        else if (y < 240)
            v = ((x + y) & 1) ^ ((y >> 1) & 1) ? 17 : 18; // dithered band
        else if (y < 320)
            v = uint8_t(64 + (x * 32) / width); // gradient
        else
            v = (x / 64 + y / 64 + frame) % 3 == 0 ? sprite[(y % 64) * 64 + x % 64] : 90;
        b[i] = v;
    }
    // A little sensor-like noise over some rows.
    for (size_t i = 0; i < n / 50; i++)
        b[rng() % n] ^= uint8_t(1 + rng() % 3);
    return b;
}

// x86-like code: prologues and epilogues, moves with varying displacements, calls with
// relative targets, jump tables, zero padding between functions, and a string table.
Bytes make_code(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            b.push_back(uint8_t(v >> (8 * i)));
    };
    while (b.size() < n) {
        b.insert(b.end(), {0x55, 0x8B, 0xEC, 0x83, 0xEC, uint8_t(4 * (1 + rng() % 16))});
        int body = 8 + int(rng() % 40);
        for (int i = 0; i < body; i++) {
            switch (rng() % 6) {
            case 0:
                b.insert(b.end(), {0x8B, 0x45, uint8_t(0xF0 + 4 * (rng() % 4))});
                break;
            case 1:
                b.insert(b.end(), {0x89, 0x4D, uint8_t(4 * (rng() % 8))});
                break;
            case 2:
                b.push_back(0xE8);
                put32(uint32_t(-int32_t(b.size()) + int32_t(rng() % 4096)));
                break;
            case 3:
                b.insert(b.end(), {0x85, 0xC0, 0x74, uint8_t(rng() % 64)});
                break;
            case 4:
                b.push_back(0x68);
                put32(0x00401000 + 16 * (rng() % 256));
                break;
            default:
                b.insert(b.end(), {0x50, 0x51, 0x52, uint8_t(0x58 + rng() % 3)});
                break;
            }
        }
        b.insert(b.end(), {0x8B, 0xE5, 0x5D, 0xC3});
        while (b.size() % 16)
            b.push_back(0xCC);
        if (rng() % 20 == 0) {
            for (int i = 0; i < 32; i++)
                put32(0x00401000 + 16 * (rng() % 512));
            const char* text = "Unable to open the data archive.\0Invalid parameter\0%s\\%s\0";
            b.insert(b.end(), text, text + 58);
            b.insert(b.end(), 64 + rng() % 256, 0);
        }
    }
    b.resize(n);
    return b;
}

struct Sample {
    std::string kind;
    std::string name;
    Bytes plain;
};

Bytes stream_contents(Stream* stream) {
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(stream, &size);
    return data ? Bytes(data, data + size) : Bytes{};
}

std::string kind_of(const std::string& name) {
    std::string ext = name.substr(name.find_last_of('.') + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "ani") return "animation";
    if (ext == "bmp") return "bitmaps";
    if (ext == "wav") return "sounds";
    if (ext == "ttf") return "font";
    if (ext == "scn") return "scripts";
    if (ext == "tbl") return "tables";
    if (ext == "exe") return "executables";
    return "other";
}

// Every member of the sample's archive, read through the archive reader, and the files that
// travel as LZSS streams or whole: the font and both executables.
std::vector<Sample> sample_members(const std::string& dir) {
    std::vector<Sample> samples;
    std::vector<ArchiveMember> members;
    read_archive_members(dir + "/original/orvex2.dat", 1, &members);
    samples.reserve(members.size() + 3);
    for (ArchiveMember& m : members)
        samples.push_back({kind_of(m.name), m.name, std::move(m.bytes)});
    for (const char* path :
         {"/translated/Varnisk.ttf", "/original/orvex2.exe", "/original/tuner.exe"}) {
        std::string name = path + std::strlen(path) - std::strlen(std::strrchr(path, '/') + 1);
        Bytes plain;
        whole_file_read((dir + path).c_str(), UINT32_MAX, &plain);
        if (!plain.empty()) samples.push_back({kind_of(name), name, std::move(plain)});
    }
    return samples;
}

struct Times {
    double ours_encode = 0, zlib_encode = 0, ours_decode = 0, zlib_decode = 0;
};

struct Row {
    size_t members = 0;
    uint64_t plain = 0, ours_size = 0, zlib_size = 0;
    std::vector<Times> reps;
    bool same = true;
};

// One repetition on one input: the four codings, each timed with its output allocation.
Times time_one(const Bytes& plain, Row* row, bool first) {
    Times t;
    const auto n = static_cast<uint32_t>(plain.size());

    Clock::time_point start = Clock::now();
    Stream* in = mem_stream_open(plain.data(), n, MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    lzss_encode(in, out);
    t.ours_encode = seconds_since(start);
    Bytes coded = stream_contents(out);
    stream_close(in);
    stream_close(out);

    start = Clock::now();
    uLongf zsize = compressBound(n);
    auto* zbuf = static_cast<Bytef*>(alloc_new(zsize));
    int zresult = compress2(zbuf, &zsize, plain.data(), n, 6);
    t.zlib_encode = seconds_since(start);

    start = Clock::now();
    in = mem_stream_open(coded.data(), static_cast<uint32_t>(coded.size()), MEM_READ);
    out = mem_stream_create(MEM_READ | MEM_WRITE);
    lzss_decode(in, out, n);
    t.ours_decode = seconds_since(start);
    bool same = stream_contents(out) == plain;
    stream_close(in);
    stream_close(out);

    start = Clock::now();
    uLongf back_size = n;
    auto* back = static_cast<Bytef*>(alloc_new(n));
    int uresult = uncompress(back, &back_size, zbuf, zsize);
    t.zlib_decode = seconds_since(start);
    same = same && zresult == Z_OK && uresult == Z_OK && back_size == n &&
           std::memcmp(back, plain.data(), n) == 0;
    if (first) {
        same = same && lzss_reference_encode(plain) == coded;
        row->members++;
        row->plain += n;
        row->ours_size += coded.size();
        row->zlib_size += zsize;
    }
    row->same = row->same && same;
    alloc_free(zbuf);
    alloc_free(back);
    return t;
}

double median_of(const std::vector<Times>& reps, double Times::*field) {
    std::vector<double> v;
    v.reserve(reps.size());
    for (const Times& t : reps)
        v.push_back(t.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double mbps(uint64_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

void print_row(const std::string& kind, const Row& row) {
    double oe = median_of(row.reps, &Times::ours_encode),
           ze = median_of(row.reps, &Times::zlib_encode);
    double od = median_of(row.reps, &Times::ours_decode),
           zd = median_of(row.reps, &Times::zlib_decode);
    std::printf("%-12s %4zu %10llu %8.1f %8.1f %6.2fx %8.1f %8.1f %6.2fx %10llu %10llu %5s\n",
                kind.c_str(), row.members, static_cast<unsigned long long>(row.plain),
                mbps(row.plain, oe), mbps(row.plain, ze), ze / oe, mbps(row.plain, od),
                mbps(row.plain, zd), zd / od, static_cast<unsigned long long>(row.ours_size),
                static_cast<unsigned long long>(row.zlib_size), row.same ? "yes" : "NO");
}

} // namespace

int main(int argc, char** argv) {
    int reps = argc > 1 ? std::atoi(argv[1]) : 5;
    if (reps < 1) {
        std::fprintf(stderr, "usage: bench_lzss [repetitions]\n");
        return 2;
    }
    std::vector<Sample> samples;
#ifdef QM_SAMPLE_DIR
    samples = sample_members(QM_SAMPLE_DIR);
#endif
    if (samples.empty()) std::fprintf(stderr, "bench_lzss: no sample game; synthetic rows only\n");
    const struct {
        const char* name;
        Bytes (*make)(size_t, uint32_t);
    } synthetic[] = {
        {"synth-text", make_text}, {"synth-bitmap", make_bitmap}, {"synth-code", make_code}};
    for (const auto& s : synthetic)
        samples.push_back({s.name, s.name, s.make(size_t{4} << 20, 7)});

    const char* order[] = {"animation",  "bitmaps",      "sounds",      "font",
                           "scripts",    "tables",       "executables", "other",
                           "synth-text", "synth-bitmap", "synth-code"};
    std::map<std::string, Row> rows;
    for (int r = 0; r < reps; r++) {
        std::map<std::string, Times> sums;
        for (const Sample& s : samples) {
            Times t = time_one(s.plain, &rows[s.kind], r == 0);
            Times& sum = sums[s.kind];
            sum.ours_encode += t.ours_encode;
            sum.zlib_encode += t.zlib_encode;
            sum.ours_decode += t.ours_decode;
            sum.zlib_decode += t.zlib_decode;
        }
        for (auto& [kind, sum] : sums)
            rows[kind].reps.push_back(sum);
    }

    std::printf(
        "our LZSS and zlib (%s) in this process, memory to memory, each input coded on its own;\n"
        "MB/s of plain bytes, median of %d repetitions of a kind's summed time; x = ours / zlib "
        "speed\n\n",
        zlibVersion(), reps);
    std::printf("%-12s %4s %10s %8s %8s %7s %8s %8s %7s %10s %10s %5s\n", "kind", "n", "plain",
                "enc", "zlib-6", "enc x", "dec", "unzlib", "dec x", "lzss bytes", "zlib bytes",
                "same");
    bool all_same = true;
    for (const char* kind : order) {
        auto it = rows.find(kind);
        if (it == rows.end()) continue;
        print_row(kind, it->second);
        all_same = all_same && it->second.same;
    }
    std::printf(
        "\nsame: our decoder and zlib give every input back, and our encoder's bytes equal the\n"
        "reference encoder's; goals: enc x >= 2.0 and dec x >= 1.5 on every kind of the sample\n");
    return all_same ? 0 : 1;
}
