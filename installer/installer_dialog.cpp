// The dialog procedure and what its buttons do: the folder field and its browser, starting a
// run on the worker thread, noticing its end by polling, and the guard on closing mid-run.
#include <windows.h>

#include <direct.h>
#include <objbase.h>
#include <shlobj.h>

#include "installer/installer.h"
#include "installer/log_view.h"

// Set by WM_INITDIALOG from the dialog's creation parameter; empty before.
static InstallerState* installer_state = nullptr;

static void show_error(HWND dialog, const char* text) {
    MessageBoxA(dialog, text, "Oops!", MB_OK | MB_ICONERROR);
}

static void enable_inputs(HWND dialog, BOOL enable) {
    EnableWindow(GetDlgItem(dialog, IDOK), enable);
    EnableWindow(GetDlgItem(dialog, IDC_FOLDER), enable);
    EnableWindow(GetDlgItem(dialog, IDC_BROWSE), enable);
}

void installer_write_about(Stream* log) { stream_puts(about_text, log); }

void installer_show_cwd(HWND dialog) {
    char folder[MAX_PATH];
    if (!_getcwd(folder, sizeof folder)) folder[0] = '\0';
    SetDlgItemTextA(dialog, IDC_FOLDER, folder);
}

void installer_browse_folder(HWND dialog) {
    char display_name[MAX_PATH];
    BROWSEINFOA browse = {};
    browse.hwndOwner = dialog;
    browse.pszDisplayName = display_name;
    browse.lpszTitle = "Select destination folder:";
    browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
    // Items without a file-system path (Control Panel, say) open the browser again.
    for (;;) {
        LPITEMIDLIST item = SHBrowseForFolderA(&browse);
        if (!item) return;
        char path[MAX_PATH];
        BOOL found = SHGetPathFromIDListA(item, path);
        if (found) SetDlgItemTextA(dialog, IDC_FOLDER, path);
        CoTaskMemFree(item);
        if (found) return;
    }
}

HANDLE installer_start_run(HWND dialog, InstallerState* state) {
    // One byte more than a path may take, so that a longer text shows as such: cut to MAX_PATH - 1
    // characters it could name another folder, which must not be entered in its place.
    char folder[MAX_PATH + 1];
    UINT length = GetDlgItemTextA(dialog, IDC_FOLDER, folder, sizeof folder);
    if (length >= MAX_PATH || _chdir(folder) != 0) {
        show_error(dialog, "Error opening folder.");
        return nullptr;
    }
    HANDLE worker = CreateThread(nullptr, 0, patch_worker, state, 0, nullptr);
    if (!worker) show_error(dialog, "Error creating patch thread.");
    return worker;
}

void installer_confirm_stop(HWND dialog) {
    int answer = MessageBoxA(dialog, "Are you sure you want to stop the patching process?", "Close",
                             MB_YESNO | MB_ICONWARNING);
    if (answer == IDYES) TerminateProcess(GetCurrentProcess(), 1);
}

// Reads the worker's exit code; once it has ended, its handle goes and the dialog is idle.
static void poll_worker(InstallerState* state) {
    DWORD code;
    if (!GetExitCodeThread(state->worker, &code)) return;
    state->exit_code = code;
    if (code != STILL_ACTIVE) {
        CloseHandle(state->worker);
        state->worker = nullptr;
    }
}

static void on_init(HWND dialog, InstallerState* state) {
    installer_state = state;
    state->dialog = dialog;
    state->worker = nullptr;
    state->exit_code = 0;
    // Without memory for the log view the installer goes on without a log: the about text is
    // left out and the worker's output is dropped.
    state->log = log_view_open(GetDlgItem(dialog, IDC_LOG));
    if (state->log) installer_write_about(state->log);
    installer_show_cwd(dialog);
}

static void on_close(HWND dialog, InstallerState* state) {
    if (state->worker)
        installer_confirm_stop(dialog);
    else
        DestroyWindow(dialog);
}

static void on_patch(HWND dialog, InstallerState* state) {
    if (!state->worker) {
        state->worker = installer_start_run(dialog, state);
        if (!state->worker) return;
    }
    enable_inputs(dialog, FALSE);
    SetTimer(dialog, IDT_POLL, 1000, nullptr);
}

static void on_command(HWND dialog, InstallerState* state, WPARAM wparam) {
    if (HIWORD(wparam) != 0) return; // a control's notification
    switch (LOWORD(wparam)) {
    case IDCANCEL:
        on_close(dialog, state);
        break;
    case IDC_BROWSE:
        if (!state->worker) installer_browse_folder(dialog);
        break;
    case IDOK:
        on_patch(dialog, state);
        break;
    }
}

static void on_timer(HWND dialog, InstallerState* state) {
    if (state->worker) return;
    enable_inputs(dialog, TRUE);
    KillTimer(dialog, IDT_POLL);
}

static void on_destroy(HWND dialog, InstallerState* state) {
    stream_close(state->log);
    state->log = nullptr;
    KillTimer(dialog, IDT_POLL);
    PostQuitMessage(static_cast<int>(state->exit_code));
}

INT_PTR CALLBACK installer_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    // Every message is a chance to notice that the run has ended; timer 1 makes sure one comes.
    if (installer_state && installer_state->worker) poll_worker(installer_state);
    if (message == WM_INITDIALOG) {
        on_init(dialog, reinterpret_cast<InstallerState*>(lparam));
        return TRUE;
    }
    if (!installer_state) return FALSE; // nothing of ours arrives before WM_INITDIALOG
    switch (message) {
    case WM_COMMAND:
        on_command(dialog, installer_state, wparam);
        return TRUE;
    case WM_CLOSE:
        on_close(dialog, installer_state);
        return TRUE;
    case WM_TIMER:
        on_timer(dialog, installer_state);
        return TRUE;
    case WM_DESTROY:
        on_destroy(dialog, installer_state);
        return TRUE;
    }
    return FALSE;
}
