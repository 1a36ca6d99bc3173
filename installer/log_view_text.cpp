// The log view's text handling: line-feed conversion, trimming of whole lines at the front, and
// the view's lifetime. Nothing here touches a window; log_view_refresh does that.
#include <cstring>

#include "installer/log_view.h"
#include "stream/alloc.h"

// Write-only: the empty slots give the wrappers' fixed results.
const StreamOps log_view_ops = {
    .write = log_view_write,
    .close = log_view_close,
};

enum : uint32_t { LOG_VIEW_CAPACITY = 4096 };

Stream* log_view_open(void* window) {
    auto* view = static_cast<LogView*>(alloc_new(sizeof(LogView)));
    if (!view) return nullptr;
    *view = {.window = window, .length = 0, .capacity = LOG_VIEW_CAPACITY, .text = nullptr};
    view->text = static_cast<char*>(alloc_new(view->capacity + 1));
    Stream* stream = view->text ? stream_new(&log_view_ops, view) : nullptr;
    if (!stream) {
        alloc_free(view->text);
        alloc_free(view);
        return nullptr;
    }
    log_view_refresh(view);
    return stream;
}

// Drops the fewest whole lines from the front that leave room for need more bytes; when no line
// end lies where it would help, the whole held text goes.
static void log_view_make_room(LogView* view, uint32_t need) {
    if (view->length + need <= view->capacity) return;
    // need <= capacity, so cut < length: the search range is never empty.
    uint32_t cut = view->length + need - view->capacity - 1;
    const void* found = memchr(view->text + cut, '\n', view->length - cut);
    uint32_t line_end =
        found ? static_cast<uint32_t>(static_cast<const char*>(found) - view->text) : 0;
    if (!found || line_end + 1 >= view->length) {
        view->length = 0;
        return;
    }
    uint32_t dropped = line_end + 1;
    memmove(view->text, view->text + dropped, view->length - dropped);
    view->length -= dropped;
}

// Appends one piece of at most capacity / 2 input bytes, which takes at most capacity bytes
// once every line feed has its carriage return.
static void log_view_append(LogView* view, const char* piece, uint32_t size) {
    uint32_t need = size;
    for (uint32_t i = 0; i < size; i++)
        need += piece[i] == '\n';
    log_view_make_room(view, need);
    char* out = view->text + view->length;
    for (uint32_t i = 0; i < size; i++) {
        if (piece[i] == '\n') *out++ = '\r';
        *out++ = piece[i];
    }
    view->length += need;
}

uint32_t log_view_write(const void* data, uint32_t size, uint32_t count, void* impl) {
    auto* view = static_cast<LogView*>(impl);
    // Counted wide: size * count bytes may not fit in 32 bits, and all of them are written.
    uint64_t total = static_cast<uint64_t>(size) * count;
    const uint32_t half = view->capacity / 2;
    const char* input = static_cast<const char*>(data);
    for (uint64_t done = 0; done < total;) {
        uint32_t piece = total - done < half ? static_cast<uint32_t>(total - done) : half;
        log_view_append(view, input + done, piece);
        done += piece;
    }
    log_view_refresh(view);
    return count;
}

int log_view_close(void* impl) {
    auto* view = static_cast<LogView*>(impl);
    alloc_free(view->text);
    alloc_free(view);
    return 0;
}
