// The byte stream: one handle (operation table + implementation record) over files, memory
// buffers, archive members and the log view. Results follow the C library's buffered files:
// read/write give whole items moved, seek 0 or -1, tell the position or -1, close 0 on success.
// Like a buffered file's error indicator, the handle also remembers any write that fell short,
// so that a caller which hands a stream to code that writes many times (a codec, say) asks once
// at the end whether every byte went out.
#pragma once
#include <cstdarg>
#include <cstdint>

struct StreamOps {
    uint32_t (*read)(void* buffer, uint32_t size, uint32_t count, void* impl);
    uint32_t (*write)(const void* buffer, uint32_t size, uint32_t count, void* impl);
    int32_t (*seek)(void* impl, int32_t offset, int whence); // whence 0 start, 1 current, 2 end
    int32_t (*tell)(void* impl);
    int (*close)(void* impl); // releases impl
};

struct Stream {
    const StreamOps* ops; // shared by every stream of one kind; not owned
    void* impl;           // owned: released by the close slot
    int error = 0;        // set by stream_write, never cleared: see stream_error
};

// A handle over ops and impl; null when it cannot be allocated (the caller then releases impl).
Stream* stream_new(const StreamOps* ops, void* impl);

// The only way in. Empty slots give 0 (read, write), -1 (seek, tell) and 0 (close).
uint32_t stream_read(void* buffer, uint32_t size, uint32_t count, Stream* stream);
// A write that moves fewer than count items of a nonzero size (an empty write slot included)
// also sets the stream's error; its result is the slot's all the same.
uint32_t stream_write(const void* buffer, uint32_t size, uint32_t count, Stream* stream);
int32_t stream_seek(Stream* stream, int32_t offset, int whence);
int32_t stream_tell(Stream* stream);
// Runs the close slot, frees the handle even when that fails, and returns the slot's result.
// Null is accepted and gives 0, as every free does.
int stream_close(Stream* stream);
// Nonzero once any write to the stream has fallen short (through stream_write or anything built
// on it: putc, puts, printf, the codecs); 0 while every write has moved all it was given.
// Reads, seeks and closes never set it, and nothing clears it. Like ferror, it tells that
// bytes were lost, not which.
int stream_error(const Stream* stream);

// One byte as 0..255, or -1 at end of data or on failure.
int stream_getc(Stream* stream);
// Writes the low 8 bits of byte; returns them, or -1 when nothing was written.
int stream_putc(int byte, Stream* stream);
// Reads one line of at most size - 1 bytes, newline kept; null at end of data or for size < 2.
char* stream_gets(char* buffer, int size, Stream* stream);
// Writes text without its NUL as one item; 0 on success, -1 otherwise. Adds no newline.
int stream_puts(const char* text, Stream* stream);
// Formats and writes the text as one item: its length, 0 for empty text, negative on failure.
// A text shorter than STREAM_PRINTF_LOCAL bytes is formatted on the stack; only a longer one
// allocates its buffer.
constexpr int STREAM_PRINTF_LOCAL = 2048;
int stream_vprintf(Stream* stream, const char* format, va_list arguments);
int stream_printf(Stream* stream, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
