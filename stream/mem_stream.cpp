// Memory streams over a caller's fixed buffer or a buffer of their own that doubles as it
// grows. Byte counts are worked out in 64 bits: a product of item size and count, or a
// position plus a length, may not fit 32 bits, and a wrapped count would move the wrong
// number of bytes.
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

Stream* mem_stream_open(const void* buffer, uint32_t size, uint32_t flags) {
    auto* mem = static_cast<MemoryStream*>(alloc_new(sizeof(MemoryStream)));
    if (!mem) return nullptr;
    // The caller's bytes are only ever read: the first growth copies them.
    *mem = MemoryStream{
        .position = 0,
        .size = size,
        .capacity = 0,
        .data = static_cast<uint8_t*>(const_cast<void*>(buffer)),
        .flags = flags,
    };
    Stream* stream = stream_new(&mem_stream_ops, mem);
    if (!stream) alloc_free(mem);
    return stream;
}

Stream* mem_stream_create(uint32_t flags) { return mem_stream_open(nullptr, 0, flags); }

uint8_t* mem_stream_buffer(Stream* stream, uint32_t* size_out) {
    if (stream->ops != &mem_stream_ops) return nullptr;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    if (size_out) *size_out = mem->size;
    return mem->data;
}

bool mem_stream_unread(Stream* stream, MemSpan* span) {
    if (stream->ops != &mem_stream_ops) return false;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    if (!(mem->flags & MEM_READ)) return false;
    // A created stream that never grew has no buffer: an empty span, not an offset from null.
    const uint8_t* data = mem->data;
    *span = data ? MemSpan{.next = data + mem->position, .end = data + mem->size}
                 : MemSpan{.next = nullptr, .end = nullptr};
    return true;
}

bool mem_stream_room(Stream* stream, MemRoom* room) {
    if (stream->ops != &mem_stream_ops) return false;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    if (!(mem->flags & MEM_WRITE) || mem->capacity == 0 || mem->position != mem->size) return false;
    *room = MemRoom{.next = mem->data + mem->position, .end = mem->data + mem->capacity};
    return true;
}

void mem_stream_wrote(Stream* stream, uint32_t count) {
    if (stream->ops != &mem_stream_ops) return;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    // Without a buffer of its own the stream has no room (and its position may pass capacity).
    if (!(mem->flags & MEM_WRITE) || mem->capacity == 0 || mem->position != mem->size) return;
    if (count > mem->capacity - mem->position) count = mem->capacity - mem->position;
    mem->position += count;
    mem->size = mem->position;
}

bool mem_stream_owns(Stream* stream, uint32_t* capacity) {
    if (stream->ops != &mem_stream_ops) return false;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    if (!(mem->flags & MEM_WRITE) || mem->capacity == 0) return false;
    *capacity = mem->capacity;
    return true;
}

uint8_t* mem_stream_give(Stream* stream) {
    uint32_t capacity = 0;
    if (!mem_stream_owns(stream, &capacity)) return nullptr;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    uint8_t* buffer = mem->data;
    mem->data = nullptr;
    mem->capacity = 0;
    mem->size = 0;
    mem->position = 0;
    return buffer;
}

bool mem_stream_take(Stream* stream, uint8_t* block, uint32_t size) {
    if (stream->ops != &mem_stream_ops) return false;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    if (!(mem->flags & MEM_WRITE) || mem->size != 0) return false;
    if (mem->capacity != 0) alloc_free(mem->data);
    mem->data = block;
    // An owned buffer is one with a capacity: alloc_new(0) gave the block one byte.
    mem->capacity = size ? size : 1;
    mem->size = size;
    mem->position = size;
    return true;
}

bool mem_stream_reserve(Stream* stream, uint32_t bytes) {
    if (stream->ops != &mem_stream_ops) return false;
    auto* mem = static_cast<MemoryStream*>(stream->impl);
    if (!(mem->flags & MEM_WRITE)) return false;
    uint64_t wanted = uint64_t{mem->position} + bytes;
    if (wanted > UINT32_MAX || wanted > SIZE_MAX) return false;
    if (wanted <= mem->capacity) return true;
    uint8_t* larger = nullptr;
    if (mem->capacity == 0) {
        // The caller's bytes, if any, become a copy of the stream's own, as on a first growth.
        larger = static_cast<uint8_t*>(alloc_new(static_cast<size_t>(wanted)));
        if (larger && mem->size) std::memcpy(larger, mem->data, mem->size);
    } else {
        larger = static_cast<uint8_t*>(alloc_resize(mem->data, static_cast<size_t>(wanted)));
    }
    if (!larger) return false;
    mem->data = larger;
    mem->capacity = static_cast<uint32_t>(wanted);
    return true;
}
