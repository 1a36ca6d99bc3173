// The directory handle, its wrappers, and the member copy through streams that dir_copy falls
// back on when two directories cannot copy between themselves.
#include "archive/directory.h"

#include "stream/alloc.h"

Directory* dir_new(const DirectoryOps* ops, void* impl) {
    auto* dir = static_cast<Directory*>(alloc_new(sizeof(Directory)));
    if (!dir) return nullptr;
    dir->ops = ops;
    dir->impl = impl;
    return dir;
}

const char* dir_read(Directory* dir) {
    return dir->ops->read ? dir->ops->read(dir->impl) : nullptr;
}

int32_t dir_seek(Directory* dir, int32_t position) {
    return dir->ops->seek ? dir->ops->seek(dir->impl, position) : 0;
}

int32_t dir_tell(Directory* dir) { return dir->ops->tell ? dir->ops->tell(dir->impl) : -1; }

Stream* dir_open(Directory* dir, const char* name, uint32_t mode) {
    return dir->ops->open ? dir->ops->open(dir->impl, name, mode) : nullptr;
}

int32_t dir_spare1(Directory* dir, uint32_t value) {
    return dir->ops->spare1 ? dir->ops->spare1(dir->impl, value) : -1;
}

int32_t dir_spare2(Directory* dir, uint32_t value1, uint32_t value2) {
    return dir->ops->spare2 ? dir->ops->spare2(dir->impl, value1, value2) : -1;
}

// Moves the member through a fixed 1024-byte buffer: one read and one write call per chunk. A
// source that fails while reading looks like its end; a destination that takes less than a
// whole chunk fails the copy. What the destination does at its close is not the copy's concern.
static int dir_copy_through_streams(Directory* from, Directory* to, const char* from_name,
                                    const char* to_name) {
    Stream* source = dir_open(from, from_name, DIR_READ);
    if (!source) return -1;
    Stream* destination = dir_open(to, to_name, DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
    if (!destination) {
        stream_close(source);
        return -1;
    }
    unsigned char buffer[1024];
    int result = 0;
    for (;;) {
        uint32_t n = stream_read(buffer, 1, sizeof buffer, source);
        if (n == 0) break;
        if (stream_write(buffer, 1, n, destination) != n) {
            result = -1;
            break;
        }
    }
    stream_close(destination);
    stream_close(source);
    return result;
}

int dir_copy(Directory* from, Directory* to, const char* from_name, const char* to_name) {
    if (from->ops == to->ops && from->ops->copy)
        return from->ops->copy(from->impl, to->impl, from_name, to_name);
    return dir_copy_through_streams(from, to, from_name, to_name);
}

int dir_close(Directory* dir) {
    if (!dir) return 0;
    int result = dir->ops->close ? dir->ops->close(dir->impl) : 0;
    alloc_free(dir);
    return result;
}
