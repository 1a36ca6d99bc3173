// The console program's progress screen: one line on standard error, the status text behind a
// bar and its percentage, redrawn in place on a terminal. It is a screen of the shared progress
// display (patch/progress_display.h), which decides when the line changes; the line is written
// again only when it reads differently from the one written last.
#pragma once
#include <cstdint>
#include <cstdio>

#include "patch/progress_display.h"

constexpr int CONSOLE_LINE_WIDTH = 79;
constexpr int CONSOLE_BAR_WIDTH = 20;
// Each redraw is a write to the terminal, which costs a console under Wine more than a run's
// steps between two of them: a few a second keep the bar alive at no cost to the run.
constexpr uint64_t CONSOLE_REFRESH_US = 200000;

struct ConsoleLine {
    FILE* out;                          // where the line is drawn; not owned
    char text[256];                     // the status text
    uint32_t total;                     // the bar's range; 0 while no bar is shown
    uint32_t done;                      // the bar's position
    bool drawn;                         // a line stands on the terminal now
    char shown[CONSOLE_LINE_WIDTH + 1]; // the line as last written
};

// The screen operations over a ConsoleLine; now is console_clock_us.
extern const ProgressScreenOps console_line_ops;
// A steady clock, in microseconds.
uint64_t console_clock_us();

// A line on out that shows nothing yet.
void console_line_init(ConsoleLine* line, FILE* out);
// What the console shows for text with a bar at done of total (no bar when total is 0; done past
// total counts as total), cut to the width of the line: into buffer, which has room for
// CONSOLE_LINE_WIDTH characters and a NUL.
void console_line_format(char* buffer, const char* text, uint32_t total, uint32_t done);
// Draws the line again, as it reads now.
void console_line_draw(ConsoleLine* line);
// Takes the line off the terminal, so that other text can be written where it stood; true when
// a line was there (console_line_draw then puts it back).
bool console_line_erase(ConsoleLine* line);
