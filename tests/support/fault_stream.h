// A stream that fails on cue, for fault tests: in front of another stream (not owned), or over
// bytes of its own kept in a std::string, outside the allocation layer, so that an allocation
// sweep counts only the code under test. Reads and writes pass until their budget of bytes is
// used up, then take only the whole items left of it; the read or write call numbered in
// failing_read / failing_write (1 for the first) moves nothing, and the calls after it pass
// again. It has no close slot: the record and the inner stream stay the caller's.
#pragma once
#include <cstdint>
#include <string>

#include "stream/stream.h"

struct FaultStream {
    Stream* inner = nullptr; // every call passes through to it; null: `bytes` is the content
    std::string bytes;       // the content when there is no inner stream
    uint32_t position = 0;   // in `bytes`
    uint64_t read_budget = UINT64_MAX;
    uint64_t write_budget = UINT64_MAX;
    uint32_t failing_read = 0;  // 1-based read call that moves nothing; 0 for none
    uint32_t failing_write = 0; // 1-based write call that moves nothing; 0 for none
    uint32_t reads = 0;         // read calls so far
    uint32_t writes = 0;        // write calls so far
};

// The whole items of size that fit both count and what is left of budget.
inline uint32_t fault_stream_items(uint64_t budget, uint32_t size, uint32_t count) {
    uint64_t items = size ? budget / size : count;
    return items < count ? uint32_t(items) : count;
}

inline uint32_t fault_stream_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* f = static_cast<FaultStream*>(impl);
    if (++f->reads == f->failing_read) return 0;
    uint32_t items = fault_stream_items(f->read_budget, size, count);
    uint32_t n = 0;
    if (f->inner) {
        n = stream_read(buffer, size, items, f->inner);
    } else if (size != 0) {
        uint32_t left = f->position < f->bytes.size() ? uint32_t(f->bytes.size() - f->position) : 0;
        n = items < left / size ? items : left / size;
        f->bytes.copy(static_cast<char*>(buffer), size_t{n} * size, f->position);
        f->position += n * size;
    }
    f->read_budget -= uint64_t{n} * size;
    return n;
}

inline uint32_t fault_stream_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* f = static_cast<FaultStream*>(impl);
    if (++f->writes == f->failing_write) return 0;
    uint32_t n = fault_stream_items(f->write_budget, size, count);
    if (f->inner) {
        n = stream_write(buffer, size, n, f->inner);
    } else {
        size_t length = size_t{n} * size;
        if (f->bytes.size() < f->position + length) f->bytes.resize(f->position + length);
        f->bytes.replace(f->position, length, static_cast<const char*>(buffer), length);
        f->position += uint32_t(length);
    }
    f->write_budget -= uint64_t{n} * size;
    return n;
}

inline int32_t fault_stream_seek(void* impl, int32_t offset, int whence) {
    auto* f = static_cast<FaultStream*>(impl);
    if (f->inner) return stream_seek(f->inner, offset, whence);
    int64_t base = whence == 0 ? 0 : whence == 1 ? f->position : int64_t(f->bytes.size());
    int64_t at = base + offset;
    if (whence < 0 || whence > 2 || at < 0 || at > int64_t(f->bytes.size())) return -1;
    f->position = uint32_t(at);
    return 0;
}

inline int32_t fault_stream_tell(void* impl) {
    auto* f = static_cast<FaultStream*>(impl);
    return f->inner ? stream_tell(f->inner) : int32_t(f->position);
}

inline const StreamOps fault_stream_ops = {
    .read = fault_stream_read,
    .write = fault_stream_write,
    .seek = fault_stream_seek,
    .tell = fault_stream_tell,
};

// The same stream without a tell slot: one that cannot say where it is or how long it is.
inline const StreamOps fault_stream_untold_ops = {
    .read = fault_stream_read,
    .write = fault_stream_write,
    .seek = fault_stream_seek,
};
