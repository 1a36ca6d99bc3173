// The log view: a write-only Stream behind the dialog's log box. It holds the newest text only
// (at most 4096 bytes, line feeds stored as CR LF, whole lines dropped from the front to make
// room) and after every write shows the whole held text in the box, scrolled to its end.
#pragma once
#include <cstdint>

#include "stream/stream.h"

struct LogView {
    void* window;      // the log edit box (a window handle); not owned
    uint32_t length;   // text bytes held, 0 to capacity
    uint32_t capacity; // most text bytes held: 4096, fixed at creation
    char* text;        // capacity + 1 bytes, owned; the extra byte only ever holds the NUL
};

extern const StreamOps log_view_ops;

// A log view over window, which it shows empty at once; null (nothing left allocated) when
// memory runs out.
Stream* log_view_open(void* window);
// Appends size * count bytes, converted and trimmed, then refreshes the window once. Never
// fails: the result is always count.
uint32_t log_view_write(const void* data, uint32_t size, uint32_t count, void* view);
// Frees the view; the window keeps the text it shows. Always 0.
int log_view_close(void* view);

// Puts the held text into the window and, when that worked, scrolls it to the last line.
// The one call that touches the window system: log_view.cpp has it for Windows, and the native
// tests supply their own.
void log_view_refresh(LogView* view);
