// The operations of memory streams, over a caller's fixed buffer or a buffer of their own that
// doubles as it grows: what a reader or writer calls per item. Opening them and reaching their
// buffers, once per stream, are in mem_stream_buffer.cpp. Byte counts are worked out in 64 bits:
// a product of item size and count, or a position plus a length, may not fit 32 bits, and a
// wrapped count would move the wrong number of bytes.
#include "stream/mem_stream.h"

#include <cstring>

#include "stream/alloc.h"

// One growth step: the first takes an owned copy of the content (at least 4 bytes), every
// later one doubles the owned buffer. A failed step, or a buffer that would outgrow 32 bits,
// changes nothing.
static bool mem_grow(MemoryStream* mem) {
    if (mem->capacity == 0) {
        uint32_t length = mem->size < 4 ? 4 : mem->size;
        auto* copy = static_cast<uint8_t*>(alloc_new(length));
        if (!copy) return false;
        if (mem->size) std::memcpy(copy, mem->data, mem->size);
        mem->data = copy;
        mem->capacity = length;
        return true;
    }
    uint64_t doubled = uint64_t{mem->capacity} * 2;
    if (doubled > UINT32_MAX || doubled > SIZE_MAX) return false;
    auto* larger = static_cast<uint8_t*>(alloc_resize(mem->data, static_cast<size_t>(doubled)));
    if (!larger) return false;
    mem->data = larger;
    mem->capacity = static_cast<uint32_t>(doubled);
    return true;
}

static uint32_t mem_read(void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* mem = static_cast<MemoryStream*>(impl);
    if (!(mem->flags & MEM_READ)) return 0;
    if (size == 0) return count;
    uint64_t bytes = uint64_t{size} * count;
    uint32_t left = mem->size - mem->position;
    if (left < bytes) {
        count = left / size;
        bytes = uint64_t{count} * size;
    }
    if (bytes) std::memcpy(buffer, mem->data + mem->position, static_cast<size_t>(bytes));
    mem->position += static_cast<uint32_t>(bytes);
    return count;
}

static uint32_t mem_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* mem = static_cast<MemoryStream*>(impl);
    if (!(mem->flags & MEM_WRITE)) return 0;
    uint64_t bytes = uint64_t{size} * count;
    if (bytes == 0) return count;
    while (uint64_t{mem->position} + bytes > mem->capacity) {
        if (!mem_grow(mem)) {
            // Only the whole items that fit the buffer already owned; none without one.
            count = mem->capacity == 0 ? 0 : (mem->capacity - mem->position) / size;
            bytes = uint64_t{count} * size;
            break;
        }
    }
    if (bytes == 0) return 0;
    std::memcpy(mem->data + mem->position, buffer, static_cast<size_t>(bytes));
    mem->position += static_cast<uint32_t>(bytes);
    if (mem->position > mem->size) mem->size = mem->position;
    return count;
}

static int32_t mem_seek(void* impl, int32_t offset, int whence) {
    auto* mem = static_cast<MemoryStream*>(impl);
    int64_t target;
    switch (whence) {
    case 0:
        target = offset;
        break;
    case 1:
        target = int64_t{mem->position} + offset;
        break;
    case 2:
        target = int64_t{mem->size} + offset;
        break;
    default:
        return -1;
    }
    if (target < 0) {
        mem->position = 0;
        return -1;
    }
    if (target <= mem->size) {
        mem->position = static_cast<uint32_t>(target);
        return 0;
    }
    // Beyond the end: a read-only stream, or one that cannot grow that far, stops at its end.
    if (!(mem->flags & MEM_WRITE) || target > UINT32_MAX) {
        mem->position = mem->size;
        return -1;
    }
    while (mem->capacity < target) {
        if (!mem_grow(mem)) {
            mem->position = mem->size;
            return -1;
        }
    }
    // The gap is part of the content at once, whether or not anything is written there.
    std::memset(mem->data + mem->size, 0, static_cast<size_t>(target - mem->size));
    mem->size = static_cast<uint32_t>(target);
    mem->position = mem->size;
    return 0;
}

// A position past what a signed 32-bit result can carry is reported as a failure.
static int32_t mem_tell(void* impl) {
    auto* mem = static_cast<MemoryStream*>(impl);
    if (mem->position > INT32_MAX) return -1;
    return static_cast<int32_t>(mem->position);
}

static int mem_close(void* impl) {
    auto* mem = static_cast<MemoryStream*>(impl);
    if (mem->capacity != 0) alloc_free(mem->data);
    alloc_free(mem);
    return 0;
}

const StreamOps mem_stream_ops = {
    .read = mem_read,
    .write = mem_write,
    .seek = mem_seek,
    .tell = mem_tell,
    .close = mem_close,
};
