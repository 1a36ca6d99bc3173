// The worker thread: runs the patch job with the dialog's status line and bar as its progress
// display, then tells the user by sound and a flash of the caption that the run is over.
#include <windows.h>

#include <commctrl.h>

#include "installer/installer.h"
#include "patch/patch_job.h"

static ProgressControls* controls_of(ProgressSink* sink) {
    return static_cast<ProgressControls*>(sink->context);
}

void progress_show_status(ProgressSink* sink, const char* text) {
    SetWindowTextA(controls_of(sink)->status_label, text);
    SendMessageA(controls_of(sink)->progress_bar, PBM_SETPOS, 0, 0);
}

void progress_begin(ProgressSink* sink, uint32_t total) {
    SendMessageA(controls_of(sink)->progress_bar, PBM_SETPOS, 0, 0);
    SendMessageA(controls_of(sink)->progress_bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
}

void progress_advance(ProgressSink* sink, uint32_t done) {
    SendMessageA(controls_of(sink)->progress_bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
}

// Stands in for the log when the log view could not be made: every write is dropped.
static const StreamOps discard_ops = {};
static Stream discarded_log = {.ops = &discard_ops, .impl = nullptr};

DWORD WINAPI patch_worker(LPVOID parameter) {
    auto* state = static_cast<InstallerState*>(parameter);
    ProgressControls controls = {
        .status_label = GetDlgItem(state->dialog, IDC_STATUS),
        .progress_bar = GetDlgItem(state->dialog, IDC_PROGRESS),
    };
    ProgressSink sink = {
        .status = progress_show_status,
        .begin = progress_begin,
        .advance = progress_advance,
        .context = &controls,
    };
    Stream* log = state->log ? state->log : &discarded_log;
    int result = run_patch_job(log, failure_banner, &sink);
    MessageBeep(result != 0 ? MB_ICONERROR : 0xFFFFFFFFu);
    FlashWindow(state->dialog, TRUE);
    return static_cast<DWORD>(result);
}
