// LZSS codec speed beside gzip, in one run on the same bytes: our encoder and decoder over
// memory streams, the plain reference encoder, and the gzip program (-6 and -d) on files, each
// timed as a whole process. Data is made here, deterministically, to look like a game's: text
// scripts, 8-bit bitmaps with flat regions and dithering, and executable-like code.
// Usage: bench_lzss [megabytes per kind, default 4] [repetitions, default 5]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "coding/lzss.h"
#include "stream/mem_stream.h"
#include "tests/core/lzss_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;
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

struct Coded {
    Bytes bytes;
    double seconds;
};

Coded our_encode(const Bytes& plain) {
    Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    Clock::time_point start = Clock::now();
    lzss_encode(in, out);
    double t = seconds_since(start);
    uint32_t size = 0;
    uint8_t* data = mem_stream_buffer(out, &size);
    Coded c = {data ? Bytes(data, data + size) : Bytes{}, t};
    stream_close(in);
    stream_close(out);
    return c;
}

Coded our_decode(const Bytes& coded, uint32_t size) {
    Stream* in = mem_stream_open(coded.data(), uint32_t(coded.size()), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    Clock::time_point start = Clock::now();
    lzss_decode(in, out, size);
    double t = seconds_since(start);
    uint32_t got = 0;
    uint8_t* data = mem_stream_buffer(out, &got);
    Coded c = {data ? Bytes(data, data + got) : Bytes{}, t};
    stream_close(in);
    stream_close(out);
    return c;
}

bool write_file(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

size_t file_size(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n < 0 ? 0 : size_t(n);
}

// Runs gzip with its input and output redirected, and returns the wall time of the process.
double run_gzip(const char* option, const std::string& from, const std::string& to) {
    Clock::time_point start = Clock::now();
    std::fflush(nullptr); // the child must not write out buffered output a second time
    pid_t pid = fork();
    if (pid == 0) {
        FILE* in = std::freopen(from.c_str(), "rb", stdin);
        FILE* out = std::freopen(to.c_str(), "wb", stdout);
        if (!in || !out) _exit(127);
        execlp("gzip", "gzip", option, "-c", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "gzip %s failed\n", option);
        std::exit(1);
    }
    return seconds_since(start);
}

double mbps(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

} // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? size_t(std::atoi(argv[1])) : 4;
    int reps = argc > 2 ? std::atoi(argv[2]) : 5;
    if (megabytes < 1 || reps < 1) {
        std::fprintf(stderr, "usage: bench_lzss [megabytes] [repetitions]\n");
        return 2;
    }
    char dir_template[] = "/tmp/bench_lzss.XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (!dir) return 1;
    const std::string plain_path = std::string(dir) + "/plain";
    const std::string gz_path = std::string(dir) + "/plain.gz";
    const std::string back_path = std::string(dir) + "/back";

    struct Kind {
        const char* name;
        Bytes (*make)(size_t, uint32_t);
    };
    const Kind kinds[] = {{"text", make_text}, {"bitmap", make_bitmap}, {"code", make_code}};
    const size_t n = megabytes << 20;
    bool all_ok = true;

    std::printf("%zu MB per kind, best of %d; MB/s of plain bytes; gzip timed as a process\n\n",
                megabytes, reps);
    std::printf("%-7s %8s %8s %8s %9s %9s %8s %8s %8s %8s %6s\n", "kind", "enc", "gzip-6", "enc/gz",
                "dec", "gzip-d", "dec/gz", "ref-enc", "ratio", "gz-ratio", "same");
    for (const Kind& kind : kinds) {
        Bytes plain = kind.make(n, 7);
        double enc = 1e9, dec = 1e9, gz = 1e9, gunz = 1e9;
        Bytes coded;
        for (int r = 0; r < reps; r++) {
            Coded c = our_encode(plain);
            enc = std::min(enc, c.seconds);
            coded = std::move(c.bytes);
        }
        bool same = true;
        for (int r = 0; r < reps; r++) {
            Coded d = our_decode(coded, uint32_t(plain.size()));
            dec = std::min(dec, d.seconds);
            same = same && d.bytes == plain;
        }
        Clock::time_point start = Clock::now();
        Bytes reference = lzss_reference_encode(plain);
        double ref = seconds_since(start);
        same = same && reference == coded;
        all_ok = all_ok && same;

        if (!write_file(plain_path, plain)) return 1;
        for (int r = 0; r < reps; r++)
            gz = std::min(gz, run_gzip("-6", plain_path, gz_path));
        for (int r = 0; r < reps; r++)
            gunz = std::min(gunz, run_gzip("-d", gz_path, back_path));
        size_t gz_size = file_size(gz_path);

        std::printf("%-7s %8.1f %8.1f %7.2fx %9.1f %9.1f %7.2fx %8.1f %7.3f %8.3f %6s\n", kind.name,
                    mbps(n, enc), mbps(n, gz), gz / enc, mbps(n, dec), mbps(n, gunz), gunz / dec,
                    mbps(n, ref), double(coded.size()) / double(n), double(gz_size) / double(n),
                    same ? "yes" : "NO");
    }
    std::printf("\nenc/gz, dec/gz: how many times faster than gzip; ratio: compressed/plain;\n"
                "same: decode gives the input back and the reference encoder the same bytes\n");

    std::printf("\nencode time by size (text):\n%6s %10s %10s\n", "MB", "ms", "ns/byte");
    for (size_t mb : {1, 2, 4, 8, 16}) {
        Bytes plain = make_text(mb << 20, 9);
        double best = 1e9;
        for (int r = 0; r < std::max(1, reps / 2); r++)
            best = std::min(best, our_encode(plain).seconds);
        std::printf("%6zu %10.1f %10.2f\n", mb, best * 1e3, best * 1e9 / double(plain.size()));
    }

    std::remove(plain_path.c_str());
    std::remove(gz_path.c_str());
    std::remove(back_path.c_str());
    rmdir(dir);
    return all_ok ? 0 : 1;
}
