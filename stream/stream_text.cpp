// Lines and formatted text on a stream, built on the wrappers of stream.cpp: for the job's log
// and the texts it shows, one call per line.
#include "stream/stream.h"

#include <cstdio>
#include <cstring>

#include "stream/alloc.h"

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
