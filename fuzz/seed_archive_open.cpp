// Writes the seed corpus of fuzz_archive_open: a few small archives made by the archive writer.
// Not part of the build; run by hand from the project folder when the format's writer changes:
//   mkdir -p build && g++ -std=c++20 -I. fuzz/seed_archive_open.cpp stream/*.cpp coding/*.cpp \
//       archive/*.cpp -o build/seed_archive_open && build/seed_archive_open
//       fuzz/corpus/fuzz_archive_open
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive/archive.h"
#include "stream/file_stream.h"

namespace {

struct Seed {
    const char* file;
    const char* names[8];
    uint32_t sizes[8];
    bool text[8]; // compressible text, or bytes that do not compress
};

void fill(uint8_t* out, uint32_t size, bool text, uint32_t seed) {
    static const char words[] = "the quill of the moor and the ink ";
    uint32_t x = seed * 2654435761u + 1;
    for (uint32_t i = 0; i < size; i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = text ? uint8_t(words[(i + seed) % (sizeof words - 1)]) : uint8_t(x >> 24);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        return 2;
    }
    const Seed seeds[] = {
        {"three_members", {"raw", "text", "one"}, {40, 400, 1}, {false, true, false}},
        {"short_names",
         {"", "a", "ab", "abc", "abcd", "abcde"},
         {3, 5, 20, 1, 64, 9},
         {false, true, true, false, true, false}},
        {"one_text", {"readme.txt"}, {900}, {true}},
        {"no_members", {}, {}, {}},
    };
    for (const Seed& seed : seeds) {
        std::string path = std::string(argv[1]) + "/" + seed.file;
        Stream* file = file_stream_open(path.c_str(), "w+b");
        Directory* dir = file ? archive_open(file, 1) : nullptr;
        if (!dir) return 1;
        for (int i = 0; i < 8 && seed.names[i]; i++) {
            uint8_t bytes[1024];
            fill(bytes, seed.sizes[i], seed.text[i], uint32_t(i));
            Stream* member = dir_open(dir, seed.names[i], DIR_WRITE | DIR_CREATE);
            if (!member || stream_write(bytes, 1, seed.sizes[i], member) != seed.sizes[i] ||
                stream_close(member) != 0)
                return 1;
        }
        if (dir_close(dir) != 0 || stream_close(file) != 0) return 1;
    }
    return 0;
}
