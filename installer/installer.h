// The installer window: the dialog and its message loop, the folder browser, the stop question,
// and the worker thread that runs the patch job while a status line and a bar follow it.
// Everything here is bound to Win32; the job and the log view's text handling are not.
#pragma once
#include <windows.h>

#include <cstdint>

#include "installer/installer_texts.h"
#include "installer/resource.h"
#include "patch/progress_display.h"
#include "patch/progress_sink.h"
#include "stream/stream.h"

// The one record that the dialog and the worker share; a local of WinMain. The worker reads
// only log and dialog, both set before it starts; worker and exit_code belong to the UI thread.
struct InstallerState {
    Stream* log;        // the log view (owned; closed when the dialog is destroyed); may be null
    HWND dialog;        // the dialog window
    HANDLE worker;      // the running worker's thread (owned), or null when no run is going
    uint32_t exit_code; // last exit code read from the worker: 259 while it runs, 0 before any run
};

// The screen of the worker's progress display during a run. Neither handle is owned.
struct ProgressControls {
    HWND status_label; // IDC_STATUS
    HWND progress_bar; // IDC_PROGRESS
};

// The dialog procedure of IDD_INSTALLER: TRUE for the messages it handles (WM_INITDIALOG,
// WM_COMMAND, WM_CLOSE, WM_TIMER, WM_DESTROY, and WM_ACTIVATE when it puts the focus on a
// control itself), FALSE for all others.
INT_PTR CALLBACK installer_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Writes the about text to log; the result is not examined.
void installer_write_about(Stream* log);
// Puts the current working directory into the folder field (empty when it cannot be read).
void installer_show_cwd(HWND dialog);
// Lets the user pick a file-system folder for the folder field; cancelling leaves it as it was.
void installer_browse_folder(HWND dialog);
// Enters the folder in the field and starts the worker: its thread handle, or null after
// telling the user why not.
HANDLE installer_start_run(HWND dialog, InstallerState* state);
// Asks whether to stop the run; Yes ends the whole process at once with exit code 1.
void installer_confirm_stop(HWND dialog);

// The worker thread's routine; parameter is the InstallerState. Returns the job's result.
DWORD WINAPI patch_worker(LPVOID parameter);
// What the worker runs: the patch job over log and progress, with the failure banner; its
// result. (A test build of the installer links its own, which can hold a run part-way.)
int installer_run_job(Stream* log, ProgressSink* progress);
