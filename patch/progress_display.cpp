// The progress display: the job's latest state, and the rule for when the screen catches up.
#include "patch/progress_display.h"

#include <cstring>

namespace {

ProgressDisplay* display_of(ProgressSink* sink) {
    return static_cast<ProgressDisplay*>(sink->context);
}

// Brings the screen up to the job's state unless the last change of the same kind was less than
// a refresh ago (or force). The screen only ever gets whole states: a new text with its empty
// bar, then the range and position that go with it; a bar is never shown under an older text.
void catch_up(ProgressDisplay* d, bool force) {
    bool bar_pending = d->range_pending || d->done != d->shown_done;
    if (!d->text_pending && !bar_pending) return;
    uint64_t now = d->ops->now(d->screen);
    if (!force) {
        if (d->text_pending) {
            if (d->text_ever_shown && now - d->text_shown_at < d->refresh_us) return;
        } else if (now - d->shown_at < d->refresh_us) {
            return;
        }
    }
    if (d->text_pending) {
        d->ops->show_text(d->screen, d->text);
        if (d->shown_done != 0) d->ops->set_position(d->screen, 0);
        d->shown_done = 0;
        d->text_pending = false;
        d->text_ever_shown = true;
        d->text_shown_at = now;
    }
    if (d->range_pending) {
        if (d->shown_done != 0) d->ops->set_position(d->screen, 0);
        d->shown_done = 0;
        d->ops->set_range(d->screen, d->total);
        d->range_pending = false;
    }
    if (d->done != d->shown_done) {
        d->ops->set_position(d->screen, d->done);
        d->shown_done = d->done;
    }
    d->shown_at = now;
    if (d->ops->present) d->ops->present(d->screen);
}

void display_status(ProgressSink* sink, const char* text) {
    ProgressDisplay* d = display_of(sink);
    size_t length = strnlen(text, sizeof d->text - 1);
    memcpy(d->text, text, length);
    d->text[length] = '\0';
    d->done = 0;
    d->text_pending = true;
    // A range the screen has not got belongs to the text before, whose bar is gone: a screen
    // that shows a bar only once it has a range (a console line) would show one under this text.
    d->range_pending = false;
    catch_up(d, false);
}

void display_begin(ProgressSink* sink, uint32_t total) {
    ProgressDisplay* d = display_of(sink);
    d->total = total;
    d->done = 0;
    d->range_pending = true;
    catch_up(d, false);
}

void display_advance(ProgressSink* sink, uint32_t done) {
    ProgressDisplay* d = display_of(sink);
    d->done = done;
    catch_up(d, false);
}

} // namespace

void progress_display_init(ProgressDisplay* display, const ProgressScreenOps* ops, void* screen,
                           uint64_t refresh_us) {
    *display = {};
    display->ops = ops;
    display->screen = screen;
    display->refresh_us = refresh_us;
}

ProgressSink progress_display_sink(ProgressDisplay* display) {
    return {.status = display_status,
            .begin = display_begin,
            .advance = display_advance,
            .context = display};
}

void progress_display_flush(ProgressDisplay* display) { catch_up(display, true); }
