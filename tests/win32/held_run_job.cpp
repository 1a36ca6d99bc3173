// The run of the installer's test build: the patch job as in the shipped program, except that
// the first file to reach half way shows that state, signals the named event
// "quillmoor-held-<process id>" and waits for "quillmoor-go-<process id>" before it goes on.
// So a test (or a screenshot) finds the run going, with the bar part-way, for as long as it
// needs, whatever the speed of the machine.
#include <windows.h>

#include <cstdio>

#include "installer/installer.h"
#include "patch/patch_job.h"

namespace {

struct HeldSink {
    ProgressSink sink;   // what the job calls
    ProgressSink* shown; // the installer's own display
    uint32_t total;      // the range of the file being rebuilt
    bool held;           // this run has been held once
};

HeldSink* held_of(ProgressSink* sink) { return static_cast<HeldSink*>(sink->context); }

HANDLE named_event(const char* what) {
    char name[64];
    snprintf(name, sizeof name, "quillmoor-%s-%lu", what, GetCurrentProcessId());
    return CreateEventA(nullptr, TRUE, FALSE, name);
}

void hold_here(HeldSink* held) {
    held->held = true;
    progress_display_flush(static_cast<ProgressDisplay*>(held->shown->context));
    HANDLE reached = named_event("held");
    HANDLE go = named_event("go");
    if (reached && go) {
        SetEvent(reached);
        WaitForSingleObject(go, INFINITE);
    }
    if (reached) CloseHandle(reached);
    if (go) CloseHandle(go);
}

void held_status(ProgressSink* sink, const char* text) {
    held_of(sink)->shown->status(held_of(sink)->shown, text);
}

void held_begin(ProgressSink* sink, uint32_t total) {
    held_of(sink)->total = total;
    held_of(sink)->shown->begin(held_of(sink)->shown, total);
}

void held_advance(ProgressSink* sink, uint32_t done) {
    HeldSink* held = held_of(sink);
    held->shown->advance(held->shown, done);
    if (!held->held && held->total > 0 && done >= held->total / 2 && done < held->total)
        hold_here(held);
}

} // namespace

int installer_run_job(Stream* log, ProgressSink* progress) {
    HeldSink held = {
        .sink = {.status = held_status, .begin = held_begin, .advance = held_advance},
        .shown = progress,
        .total = 0,
        .held = false,
    };
    held.sink.context = &held;
    return run_patch_job(log, failure_banner, &held.sink);
}
