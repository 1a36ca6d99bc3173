// Every member of an archive, read in list order through the installer's archive reader: what
// the tests, benchmarks and fuzz targets compare against. Header only, so that programs without
// the test library (benchmarks) use it too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "stream/file_stream.h"
#include "tools/shared/bytes.h"

struct ArchiveMember {
    std::string name;
    Bytes bytes;
};

// Everything left in a stream, read in chunks.
inline Bytes stream_rest(Stream* stream) {
    Bytes out;
    uint8_t chunk[1 << 16];
    for (uint32_t n; (n = stream_read(chunk, 1, sizeof chunk, stream)) > 0;)
        out.insert(out.end(), chunk, chunk + n);
    return out;
}

// Opens the archive in file (key table variant) and appends every listed member to out; false
// when it does not open or a member cannot be opened (the members read before stay in out).
// The file stream stays open.
inline bool read_archive_members(Stream* file, uint32_t variant, std::vector<ArchiveMember>* out) {
    Directory* dir = file ? archive_open(file, variant) : nullptr;
    bool ok = dir != nullptr;
    while (ok) {
        const char* name = dir_read(dir);
        if (!name) break;
        Stream* member = dir_open(dir, name, DIR_READ);
        ok = member != nullptr;
        if (ok) out->push_back({name, stream_rest(member)});
        stream_close(member);
    }
    dir_close(dir);
    return ok;
}

// The same for the archive file at path.
inline bool read_archive_members(const std::string& path, uint32_t variant,
                                 std::vector<ArchiveMember>* out) {
    Stream* file = file_stream_open(path.c_str(), "rb");
    bool ok = read_archive_members(file, variant, out);
    stream_close(file);
    return ok;
}
