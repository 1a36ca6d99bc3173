// A stream that forwards every call to another stream without being of its kind: it hides a
// memory stream from code that takes shortcuts for memory streams, so the general path runs.
// The forwarding stream owns the stream it wraps and closes it.
#pragma once
#include "stream/stream.h"

inline uint32_t forward_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    return stream_read(buffer, size, count, static_cast<Stream*>(impl));
}
inline uint32_t forward_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    return stream_write(buffer, size, count, static_cast<Stream*>(impl));
}
inline int32_t forward_seek(void* impl, int32_t offset, int whence) {
    return stream_seek(static_cast<Stream*>(impl), offset, whence);
}
inline int32_t forward_tell(void* impl) { return stream_tell(static_cast<Stream*>(impl)); }
inline int forward_close(void* impl) { return stream_close(static_cast<Stream*>(impl)); }

inline const StreamOps forward_ops = {
    .read = forward_read,
    .write = forward_write,
    .seek = forward_seek,
    .tell = forward_tell,
    .close = forward_close,
};
