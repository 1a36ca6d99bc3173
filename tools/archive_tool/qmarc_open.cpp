// Opening an archive for reading and reading its members whole, shared by the commands.
#include <cstdio>

#include "stream/file_stream.h"
#include "tools/archive_tool/qmarc.h"
#include "tools/shared/bytes.h"

// Opens the file, then the directory on top of it, and leaves both in an OpenArchive for
// qmarc_close to release. After a failure both pointers are null and nothing is left to close.
bool qmarc_open(const char* path, uint32_t variant, OpenArchive* out) {
    out->file = file_stream_open(path, "rb");
    out->dir = nullptr;
    if (!out->file) {
        std::fprintf(stderr, "qmarc: cannot open %s\n", path);
        return false;
    }
    out->dir = archive_open_existing(out->file, variant);
    if (!out->dir) {
        std::fprintf(stderr, "qmarc: %s is not a readable archive (variant %u)\n", path, variant);
        stream_close(out->file);
        out->file = nullptr;
        return false;
    }
    return true;
}

void qmarc_close(OpenArchive* archive) {
    dir_close(archive->dir);
    // The directory was opened on this stream, so the stream goes last.
    stream_close(archive->file);
    archive->dir = nullptr;
    archive->file = nullptr;
}

// True says only that the member opened: reading ends at the first read of zero bytes, so callers
// compare the size of content with plain_size.
bool qmarc_read_member(const OpenArchive& archive, uint32_t index, Bytes* content) {
    Stream* member = archive_open_entry(archive_of(archive.dir), index);
    if (!member) return false;
    content->clear();
    uint8_t chunk[1 << 16];
    for (uint32_t n; (n = stream_read(chunk, 1, sizeof chunk, member)) > 0;)
        content->insert(content->end(), chunk, chunk + n);
    stream_close(member);
    return true;
}
