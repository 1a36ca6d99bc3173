// File streams: each slot hands its arguments to the C library's buffered-file call and
// returns what the library returns.
#include "stream/file_stream.h"

#include <cstdint>

#include "stream/alloc.h"

static uint32_t file_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    return static_cast<uint32_t>(std::fread(buffer, size, count, static_cast<FILE*>(impl)));
}

static uint32_t file_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    return static_cast<uint32_t>(std::fwrite(buffer, size, count, static_cast<FILE*>(impl)));
}

static int32_t file_seek(void* impl, int32_t offset, int whence) {
    static const int origins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (whence < 0 || whence > 2) return -1;
    return std::fseek(static_cast<FILE*>(impl), offset, origins[whence]) == 0 ? 0 : -1;
}

// A position that a signed 32-bit result cannot carry is reported as a failure, not truncated.
static int32_t file_tell(void* impl) {
    long position = std::ftell(static_cast<FILE*>(impl));
    if (position < 0 || position > INT32_MAX) return -1;
    return static_cast<int32_t>(position);
}

static int file_close(void* impl) { return std::fclose(static_cast<FILE*>(impl)); }

const StreamOps file_stream_ops = {
    .read = file_read,
    .write = file_write,
    .seek = file_seek,
    .tell = file_tell,
    .close = file_close,
};

Stream* file_stream_open(const char* path, const char* mode) {
    FILE* file = std::fopen(path, mode);
    if (!file) return nullptr;
    Stream* stream = stream_new(&file_stream_ops, file);
    if (!stream) std::fclose(file);
    return stream;
}

Stream* file_stream_wrap(FILE* file) {
    if (!file) return nullptr;
    return stream_new(&file_stream_ops, file);
}
