// The progress display as the job sees it: a status line and a bar. status shows a line and
// empties the bar; begin empties the bar and sets its range to 0..total; advance moves it.
#pragma once
#include <cstdint>

struct ProgressSink {
    void (*status)(ProgressSink* sink, const char* text);
    void (*begin)(ProgressSink* sink, uint32_t total);
    void (*advance)(ProgressSink* sink, uint32_t done);
    void* context;
};

// A sink that shows nothing, for callers without a display (tools, tests, benchmarks): each
// slot does nothing, and context is null.
ProgressSink progress_silent();
