// The stream handle, the wrappers that are the only way to an operation slot, the sticky write
// error, and the byte, line and formatted-text functions built on them.
#include "stream/stream.h"

#include <cstdio>
#include <cstring>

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

char* stream_gets(char* buffer, int size, Stream* stream) {
    if (size < 2) return nullptr;
    int stored = 0;
    while (stored < size - 1) {
        int c = stream_getc(stream);
        if (c < 0) break;
        buffer[stored++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    // Nothing read at all leaves the caller's buffer exactly as it was, like fgets.
    if (stored == 0) return nullptr;
    buffer[stored] = '\0';
    return buffer;
}

int stream_puts(const char* text, Stream* stream) {
    // One item of the whole length: a memory stream or the log view takes all of it or none.
    size_t length = std::strlen(text);
    if (length > UINT32_MAX) return -1;
    return stream_write(text, static_cast<uint32_t>(length), 1, stream) != 0 ? 0 : -1;
}

int stream_vprintf(Stream* stream, const char* format, va_list arguments) {
    // Texts that fit the stack buffer (the job's lines and its whole failure banner) need no
    // allocation, so the summary still reaches the log when memory has run out.
    char local[STREAM_PRINTF_LOCAL];
    va_list again;
    va_copy(again, arguments);
    int length = std::vsnprintf(local, sizeof local, format, arguments);
    if (length <= 0) {
        va_end(again);
        return length;
    }
    char* text = local;
    if (static_cast<size_t>(length) >= sizeof local) {
        text = static_cast<char*>(alloc_new(static_cast<size_t>(length) + 1));
        if (!text) {
            va_end(again);
            return -1;
        }
        if (std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again) < 0) {
            va_end(again);
            alloc_free(text);
            return -1;
        }
    }
    va_end(again);
    int result = stream_write(text, static_cast<uint32_t>(length), 1, stream) != 0 ? length : -1;
    if (text != local) alloc_free(text);
    return result;
}

int stream_printf(Stream* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = stream_vprintf(stream, format, arguments);
    va_end(arguments);
    return result;
}
