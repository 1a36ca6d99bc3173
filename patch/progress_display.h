// The progress display between the patch job and a screen: it keeps what the job last said
// (status text, bar range and position) and passes it on no more often than the screen
// refreshes. A state that would stand for less than one refresh may never reach the screen;
// whenever the job calls in, the screen is at most one refresh behind it; a new status text
// always comes with an empty bar; a text that follows one shown a refresh or more ago is shown
// at once, so a job whose files each take longer than a refresh has none of them skipped.
// Portable: the screen and its clock are operations, so that every front end (the installer's
// dialog, the console program's line) shows the job through this one rule.
#pragma once
#include <cstdint>

#include "patch/progress_sink.h"

// What the display does to the screen, each on the screen record it was opened with.
struct ProgressScreenOps {
    void (*show_text)(void* screen, const char* text);     // the status line
    void (*set_range)(void* screen, uint32_t total);       // the bar's range: 0..total
    void (*set_position)(void* screen, uint32_t position); // the bar's position
    uint64_t (*now)(void* screen);                         // a steady clock, in microseconds
    // Called after the calls above that bring the screen up to the job's state, once they are
    // all made: a screen that draws itself whole (a console line) draws then. May be null.
    void (*present)(void* screen);
};

// One refresh of a window on the screen, at 60 frames a second.
constexpr uint64_t PROGRESS_REFRESH_US = 16667;

struct ProgressDisplay {
    const ProgressScreenOps* ops;
    void* screen;           // not owned
    uint64_t refresh_us;    // the least time between two changes of one kind on the screen
    char text[256];         // the job's latest status text
    uint32_t total;         // the job's latest range
    uint32_t done;          // the job's latest position
    uint32_t shown_done;    // the position on the screen
    bool text_pending;      // text (and the empty bar that comes with it) not yet on the screen
    bool range_pending;     // total not yet on the screen (dropped by a new text)
    bool text_ever_shown;   // text_shown_at holds a time
    uint64_t text_shown_at; // when the screen last got a text
    uint64_t shown_at;      // when the screen last caught up with the job
};

// A display over screen, whose status line and bar are taken to show nothing yet (an empty bar),
// that passes changes on at most once every refresh_us microseconds.
void progress_display_init(ProgressDisplay* display, const ProgressScreenOps* ops, void* screen,
                           uint64_t refresh_us);
// The sink that the job calls; its context is display.
ProgressSink progress_display_sink(ProgressDisplay* display);
// Puts the job's latest state on the screen now, whatever the time.
void progress_display_flush(ProgressDisplay* display);
