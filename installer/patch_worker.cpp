// The worker thread: runs the patch job with the dialog's status line and bar as its progress
// display, then tells the user by sound and a flash of the caption that the run is over.
#include <windows.h>

#include <commctrl.h>

#include "installer/installer.h"
#include "patch/progress_display.h"

// The screen of the progress display: the dialog's controls. Each call is carried out on the
// UI thread while the worker waits for it.
static ProgressControls* controls_of(void* screen) {
    return static_cast<ProgressControls*>(screen);
}

static void show_status_text(void* screen, const char* text) {
    SetWindowTextA(controls_of(screen)->status_label, text);
}

static void set_bar_range(void* screen, uint32_t total) {
    SendMessageA(controls_of(screen)->progress_bar, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
}

static void set_bar_position(void* screen, uint32_t position) {
    SendMessageA(controls_of(screen)->progress_bar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

static uint64_t microseconds_now(void*) {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint64_t>(count.QuadPart) / static_cast<uint64_t>(frequency.QuadPart) *
               1000000u +
           static_cast<uint64_t>(count.QuadPart) % static_cast<uint64_t>(frequency.QuadPart) *
               1000000u / static_cast<uint64_t>(frequency.QuadPart);
}

static const ProgressScreenOps dialog_screen_ops = {
    .show_text = show_status_text,
    .set_range = set_bar_range,
    .set_position = set_bar_position,
    .now = microseconds_now,
};

// Stands in for the log when the log view could not be made: every write is dropped.
static const StreamOps discard_ops = {};
static Stream discarded_log = {.ops = &discard_ops, .impl = nullptr};

DWORD WINAPI patch_worker(LPVOID parameter) {
    auto* state = static_cast<InstallerState*>(parameter);
    ProgressControls controls = {
        .status_label = GetDlgItem(state->dialog, IDC_STATUS),
        .progress_bar = GetDlgItem(state->dialog, IDC_PROGRESS),
    };
    ProgressDisplay display;
    progress_display_init(&display, &dialog_screen_ops, &controls, PROGRESS_REFRESH_US);
    ProgressSink sink = progress_display_sink(&display);
    Stream* log = state->log ? state->log : &discarded_log;
    int result = installer_run_job(log, &sink);
    // The job's last words ("Done", an empty bar) may have come within a refresh of the ones
    // before; they are what the run ends with.
    progress_display_flush(&display);
    MessageBeep(result != 0 ? MB_ICONERROR : 0xFFFFFFFFu);
    FlashWindow(state->dialog, TRUE);
    return static_cast<DWORD>(result);
}
