// The stream handle, the wrappers that are the only way to an operation slot, the sticky write
// error, and the byte functions built on them. The line and formatted-text functions, called
// once per line of text, are in stream_text.cpp.
#include "stream/stream.h"

#include "stream/alloc.h"

Stream* stream_new(const StreamOps* ops, void* impl) {
    auto* stream = static_cast<Stream*>(alloc_new(sizeof(Stream)));
    if (!stream) return nullptr;
    stream->ops = ops;
    stream->impl = impl;
    stream->error = 0;
    return stream;
}

uint32_t stream_read(void* buffer, uint32_t size, uint32_t count, Stream* stream) {
    if (!stream->ops->read) return 0;
    return stream->ops->read(buffer, size, count, stream->impl);
}

uint32_t stream_write(const void* buffer, uint32_t size, uint32_t count, Stream* stream) {
    uint32_t written =
        stream->ops->write ? stream->ops->write(buffer, size, count, stream->impl) : 0;
    // Items of no bytes move nothing whatever the count says (fwrite then returns 0).
    if (written < count && size != 0) stream->error = 1;
    return written;
}

int32_t stream_seek(Stream* stream, int32_t offset, int whence) {
    if (!stream->ops->seek) return -1;
    return stream->ops->seek(stream->impl, offset, whence);
}

int32_t stream_tell(Stream* stream) {
    if (!stream->ops->tell) return -1;
    return stream->ops->tell(stream->impl);
}

int stream_close(Stream* stream) {
    if (!stream) return 0;
    int result = stream->ops->close ? stream->ops->close(stream->impl) : 0;
    alloc_free(stream);
    return result;
}

int stream_error(const Stream* stream) { return stream->error; }

int stream_getc(Stream* stream) {
    uint8_t byte = 0;
    if (stream_read(&byte, 1, 1, stream) == 0) return -1;
    return byte;
}

int stream_putc(int byte, Stream* stream) {
    uint8_t low = static_cast<uint8_t>(byte & 0xFF);
    if (stream_write(&low, 1, 1, stream) == 0) return -1;
    return low;
}
