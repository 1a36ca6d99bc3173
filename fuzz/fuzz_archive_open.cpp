// Fuzzes the archive reader on arbitrary bytes: open, list, read every member, then copy each
// member raw into a new archive (of the other key table, so the copy scrambles again), close it,
// reopen it and require every copied member to read back exactly as it did from the source.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

// The whole content of a member, or null (size 0) when it cannot be opened; freed by the caller.
uint8_t* read_member(Directory* dir, const char* name, uint32_t* size) {
    *size = 0;
    Stream* member = dir_open(dir, name, DIR_READ);
    if (!member) return nullptr;
    Stream* copy = mem_stream_create(MEM_READ | MEM_WRITE);
    uint8_t chunk[4096];
    for (;;) {
        uint32_t n = stream_read(chunk, 1, sizeof chunk, member);
        if (n == 0) break;
        if (stream_write(chunk, 1, n, copy) != n) abort();
    }
    stream_close(member);
    uint32_t length = 0;
    const uint8_t* data = mem_stream_buffer(copy, &length);
    auto* out = static_cast<uint8_t*>(alloc_new(length));
    if (length) memcpy(out, data, length);
    stream_close(copy);
    *size = length;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    Stream* file = mem_stream_open(data, uint32_t(size), MEM_READ);
    Directory* source = archive_open(file, 1);
    if (!source) {
        stream_close(file);
        return 0;
    }
    Stream* out_file = mem_stream_create(MEM_READ | MEM_WRITE);
    Directory* copy = archive_open(out_file, 0);
    auto* archive = archive_of(source);
    uint32_t count = archive->count;
    // Which members went across, and what they read as in the source.
    auto* copied = static_cast<bool*>(alloc_zeroed(count ? count : 1, sizeof(bool)));
    while (const char* name = dir_read(source)) {
        uint32_t length = 0;
        uint8_t* bytes = read_member(source, name, &length);
        alloc_free(bytes);
        ArchiveEntry* entry = archive_lookup(archive, name);
        if (dir_copy(source, copy, name, name) == 0) copied[entry - archive->entries] = true;
    }
    if (dir_close(copy) != 0) abort();

    uint32_t out_size = 0;
    const uint8_t* out_bytes = mem_stream_buffer(out_file, &out_size);
    Stream* reread = mem_stream_open(out_bytes, out_size, MEM_READ);
    Directory* again = archive_open(reread, 0);
    bool any = false;
    for (uint32_t i = 0; i < count; i++)
        any = any || copied[i];
    if (any && !again) abort();
    for (uint32_t i = 0; again && i < count; i++) {
        if (!copied[i]) continue;
        const char* name = archive->entries[i].name;
        uint32_t a_size = 0, b_size = 0;
        uint8_t* a = read_member(source, name, &a_size);
        uint8_t* b = read_member(again, name, &b_size);
        if ((a == nullptr) != (b == nullptr) || a_size != b_size ||
            (a_size && memcmp(a, b, a_size) != 0))
            abort();
        alloc_free(a);
        alloc_free(b);
    }
    dir_close(again);
    stream_close(reread);
    alloc_free(copied);
    stream_close(out_file);
    dir_close(source);
    stream_close(file);
    return 0;
}
