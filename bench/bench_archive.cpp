// Archive writing and reading beside the bare codec, in one run on the same members: the
// archive's commit and member open against lzss_encode/lzss_decode plus the scrambler over the
// same bytes, so the ratio shows what the archive layer costs on top of the codec. Also the raw
// copy of every member into a new archive, and writing to a real file.
// Usage: bench_archive [megabytes in all, default 24] [repetitions, default 3]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_format.h"
#include "coding/lzss.h"
#include "coding/scramble.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tools/shared/bytes.h"

namespace {

using Clock = std::chrono::steady_clock;

// The name is more than a label: archive_member_key picks the scrambling row from it, in the bare
// codec runs as well as in the archive.
struct Member {
    std::string name;
    Bytes bytes;
};

// Three kinds of member in turn: text, flat image rows with noise, and bytes that do not
// compress (stored unencoded).
Bytes make_member(size_t size, int kind, uint32_t seed) {
    static const char* words[] = {"the ",          "lantern ", "north ", "tower ",
                                  "Quillmoor ",    "gate ",    "and ",   "never ",
                                  "\n@say MIRA\n", "key ",     "river ", "of "};
    Bytes b;
    // The state must not start at zero, since shifts and xors would keep it there for good; the
    // added 1 makes seed 0 start at 1. The same seed gives the same bytes, so runs can be
    // compared.
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    while (b.size() < size) {
        if (kind == 0) {
            // The 12 must match the length of words.
            const char* w = words[next() % 12];
            while (*w)
                b.push_back(uint8_t(*w++));
        } else if (kind == 1) {
            // About one byte in eight is noise; the rest depend on the 640-byte row they fall in.
            // At b.size() 1300 the row is 2, so the value is 202.
            uint8_t v = uint8_t(next() % 8 == 0 ? next() : 200 + (b.size() / 640) % 8);
            b.push_back(v);
        } else {
            b.push_back(uint8_t(next() >> 24));
        }
    }
    // Text grows by whole words and can overshoot, so the last word is cut here.
    b.resize(size);
    return b;
}

double seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Returns a copy, so the bytes outlive the stream; a stream without a buffer gives an empty
// result.
Bytes stream_bytes(Stream* s) {
    uint32_t n = 0;
    const uint8_t* p = mem_stream_buffer(s, &n);
    return p ? Bytes(p, p + n) : Bytes();
}

// The codec alone: encode each member, scramble the shorter form; then the reverse.
double codec_write(const std::vector<Member>& members, std::vector<Bytes>* stored) {
    auto start = Clock::now();
    stored->clear();
    for (const Member& m : members) {
        Stream* in = mem_stream_open(m.bytes.data(), uint32_t(m.bytes.size()), MEM_READ);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        lzss_encode(in, out);
        Bytes coded = stream_bytes(out);
        // Only a strictly shorter encoding is taken, the same rule as in archive_commit. On a tie
        // the plain form stays, and codec_read depends on that to tell the two apart.
        const Bytes& form = coded.size() < m.bytes.size() ? coded : m.bytes;
        // Scrambled into a separate buffer because form may refer to the member itself, which
        // later runs need unchanged.
        Bytes scrambled(form.size());
        scramble(form.data(), scrambled.data(), uint32_t(form.size()),
                 archive_member_key(archive_member_keys[1], m.name.c_str()));
        stored->push_back(std::move(scrambled));
        stream_close(in);
        stream_close(out);
    }
    return seconds(start);
}

double codec_read(const std::vector<Member>& members, const std::vector<Bytes>& stored) {
    auto start = Clock::now();
    for (size_t i = 0; i < members.size(); i++) {
        const Bytes& s = stored[i];
        Bytes plain(s.size());
        unscramble(s.data(), plain.data(), uint32_t(s.size()),
                   archive_member_key(archive_member_keys[1], members[i].name.c_str()));
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        // Equal sizes can only mean the plain form: a 524288-byte member stored in 524288 bytes is
        // copied, one stored in 300000 is decoded.
        if (s.size() == members[i].bytes.size()) {
            stream_write(plain.data(), 1, uint32_t(plain.size()), out);
        } else {
            Stream* in = mem_stream_open(plain.data(), uint32_t(plain.size()), MEM_READ);
            lzss_decode(in, out, uint32_t(members[i].bytes.size()));
            stream_close(in);
        }
        stream_close(out);
    }
    return seconds(start);
}

double archive_write(const std::vector<Member>& members, Stream* file) {
    auto start = Clock::now();
    Directory* dir = archive_open(file, 1);
    for (const Member& m : members) {
        Stream* s = dir_open(dir, m.name.c_str(), DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
        // This only fills the member's memory stream. Encoding, scrambling and the write to file
        // happen in stream_close, which also reports content that lost a write.
        stream_write(m.bytes.data(), 1, uint32_t(m.bytes.size()), s);
        if (stream_close(s) != 0) std::abort();
    }
    // The entry list and header are written here, so the file can be read back only after this
    // close. The stream itself stays open for the caller.
    if (dir_close(dir) != 0) std::abort();
    return seconds(start);
}

double archive_read(const std::vector<Member>& members, const Bytes& file) {
    auto start = Clock::now();
    Stream* s = mem_stream_open(file.data(), uint32_t(file.size()), MEM_READ);
    Directory* dir = archive_open(s, 1);
    if (!dir) std::abort();
    std::vector<uint8_t> buffer(1 << 16);
    size_t i = 0;
    while (const char* name = dir_read(dir)) {
        Stream* m = dir_open(dir, name, DIR_READ);
        size_t total = 0;
        while (uint32_t n = stream_read(buffer.data(), 1, uint32_t(buffer.size()), m))
            total += n;
        // Relies on the directory listing members in the order they were written. Only the lengths
        // are compared, not the contents.
        if (total != members[i++].bytes.size()) std::abort();
        stream_close(m);
    }
    dir_close(dir);
    stream_close(s);
    return seconds(start);
}

double archive_copy(const Bytes& file) {
    auto start = Clock::now();
    Stream* s = mem_stream_open(file.data(), uint32_t(file.size()), MEM_READ);
    Stream* t = mem_stream_create(MEM_READ | MEM_WRITE);
    Directory* from = archive_open(s, 1);
    Directory* to = archive_open(t, 1);
    while (const char* name = dir_read(from))
        if (dir_copy(from, to, name, name) != 0) std::abort();
    // Has to come before the comparison, because until then t lacks its list and header.
    if (dir_close(to) != 0) std::abort();
    if (stream_bytes(t) != file) std::abort(); // same members, same places: the same file
    dir_close(from);
    stream_close(s);
    stream_close(t);
    return seconds(start);
}

} // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24;
    int repetitions = argc > 2 ? std::atoi(argv[2]) : 3;
    const size_t member_size = size_t{512} * 1024;
    std::vector<Member> members;
    // Members are half a megabyte each, hence two per megabyte: the default 24 gives 48 members,
    // 16 of each kind.
    for (size_t i = 0; i < megabytes * 2; i++)
        members.push_back({"data/member" + std::to_string(i) + ".bin",
                           make_member(member_size, int(i % 3), uint32_t(i))});
    double mb = double(megabytes);

    // Holds the shortest time of each measurement, since other load on the machine can only
    // lengthen a run; the start value is larger than any real run.
    double best[6] = {1e9, 1e9, 1e9, 1e9, 1e9, 1e9};
    Bytes file;
    std::vector<Bytes> stored;
    const char* path = "bench_archive.tmp";
    // The order within a round matters: codec_write fills stored for codec_read, and the memory
    // archive supplies file for archive_read and archive_copy.
    for (int r = 0; r < repetitions; r++) {
        best[0] = std::min(best[0], codec_write(members, &stored));
        Stream* mem = mem_stream_create(MEM_READ | MEM_WRITE);
        best[1] = std::min(best[1], archive_write(members, mem));
        file = stream_bytes(mem);
        stream_close(mem);
        // Mode w+b empties the file, so each round writes a new archive instead of adding to the
        // last one.
        Stream* disk = file_stream_open(path, "w+b");
        best[2] = std::min(best[2], archive_write(members, disk));
        // Falls outside the measured time, as does anything the stream still has to flush here.
        stream_close(disk);
        best[3] = std::min(best[3], codec_read(members, stored));
        best[4] = std::min(best[4], archive_read(members, file));
        best[5] = std::min(best[5], archive_copy(file));
    }
    std::remove(path);

    std::printf("%zu members, %zu MB in all, stored in %.1f MB; best of %d\n", members.size(),
                megabytes, double(file.size()) / (1 << 20), repetitions);
    const char* labels[6] = {"codec encode + scramble", "archive write (memory)",
                             "archive write (file)",    "codec unscramble + decode",
                             "archive read (memory)",   "archive raw copy (memory)"};
    // Speeds count plain bytes, not stored ones: 24 MB in 0.5 s prints as 48 MB/s.
    for (int i = 0; i < 6; i++)
        std::printf("  %-28s %7.3f s  %8.1f MB/s\n", labels[i], best[i], mb / best[i]);
    // These are ratios of times, so 1.00x means no extra cost and larger is slower. The archive
    // may encode on several threads through lzss_encode_threads while codec_write calls
    // lzss_encode, so the write ratio can fall below 1.
    std::printf("archive write / codec: %.2fx   archive read / codec: %.2fx   raw copy / write: "
                "%.3fx\n",
                best[1] / best[0], best[4] / best[3], best[5] / best[1]);
    return 0;
}
