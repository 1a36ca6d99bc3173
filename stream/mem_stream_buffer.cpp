// Memory streams opened over a buffer, and their buffers reached in place, given away, taken
// and enlarged: what a codec or the archive calls once per stream, around the operations of
// mem_stream.cpp. Sizes past 32 bits are refused, as a growth refuses them.
#include "stream/mem_stream.h"

#include <cstring>

#include "stream/alloc.h"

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
