// Memory streams: a fixed buffer of the caller's (never written, never freed) or a buffer of
// the stream's own that doubles as it grows. Writing to a caller's buffer first takes a copy.
#pragma once
#include <cstdint>

#include "stream/stream.h"

enum : uint32_t {
    MEM_READ = 1,  // reading allowed
    MEM_WRITE = 2, // writing and growth allowed
};

struct MemoryStream {
    uint32_t position; // next byte read or written; never beyond size
    uint32_t size;     // valid content bytes
    uint32_t capacity; // length of the owned buffer; 0 when data is the caller's (or null)
    uint8_t* data;
    uint32_t flags; // MEM_READ | MEM_WRITE
};

extern const StreamOps mem_stream_ops;

// A stream over the caller's size bytes at buffer (kept valid by the caller until closing).
// Null when memory runs out.
Stream* mem_stream_open(const void* buffer, uint32_t size, uint32_t flags);
// An empty stream that allocates its own buffer when it first grows; null when memory runs out.
Stream* mem_stream_create(uint32_t flags);
// The content and its size of a memory stream (null for a created stream that never grew);
// null, and nothing stored, for any other kind of stream. Valid until the next growth or close.
uint8_t* mem_stream_buffer(Stream* stream, uint32_t* size_out);

// The unread bytes of a memory stream, for a reader that takes them in place rather than through
// stream_read: next is the byte at the stream's position, end is one past its content. Reading
// them there and then moving the position past what was taken (stream_seek) is the same as
// reading them through the stream. False, and nothing stored, for any other kind of stream or
// one without MEM_READ. Valid until the next growth or close, like mem_stream_buffer.
struct MemSpan {
    const uint8_t* next;
    const uint8_t* end;
};
bool mem_stream_unread(Stream* stream, MemSpan* span);

// The room past the content of a memory stream with MEM_WRITE and a buffer of its own, standing
// at the end of its content, for a writer that appends in place: next is the byte at the stream's
// position, end is one past the buffer. Writing there and then calling mem_stream_wrote with the
// count is the same as writing the bytes through the stream. False, and nothing stored, for any
// other stream, or one standing inside its content. Valid until the next growth or close.
struct MemRoom {
    uint8_t* next;
    uint8_t* end;
};
bool mem_stream_room(Stream* stream, MemRoom* room);
// Moves the position and the end of the content of a memory stream past count bytes written
// into its room (at most as many as it has). Nothing happens to a stream without room.
void mem_stream_wrote(Stream* stream, uint32_t count);

// Whether a memory stream with MEM_WRITE has a buffer of its own, and its length in *capacity.
bool mem_stream_owns(Stream* stream, uint32_t* capacity);
// Takes the buffer of such a stream away (the content at its start, to be freed through
// alloc_free) and leaves the stream empty, as created; null, nothing changed, for any other.
uint8_t* mem_stream_give(Stream* stream);

// Hands block (size bytes from alloc_new) to an empty memory stream with MEM_WRITE as its own
// content, as if written at its start: position and size become size, and the stream frees the
// block when it is closed. False, and nothing taken, for any other stream.
bool mem_stream_take(Stream* stream, uint8_t* block, uint32_t size);
// Makes room for bytes more past the position of a memory stream with MEM_WRITE in one step, so
// that writing them moves nothing already written; false, and nothing changed, for any other
// stream or when memory runs out (writes then grow the buffer as they go).
bool mem_stream_reserve(Stream* stream, uint32_t bytes);
