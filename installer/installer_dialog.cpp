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

// The keyboard focus through a run. A disabled control cannot keep the focus, and a dialog
// without one ignores the keyboard (Escape, Tab, the mnemonics). So before the inputs go, the
// focus moves to the log box, which stays enabled and is no button that a stray Enter would
// press; once they are back, it returns to where it was, unless the user has moved it meanwhile.
// While another window is active the dialog has no focus, only the control it gives the focus
// back to when it is activated again: then the move waits for that activation.
static HWND focus_before_run = nullptr;    // the control that had it when the inputs went
static HWND focus_when_inactive = nullptr; // the control that had it when the dialog was left
static HWND focus_on_activation = nullptr; // where it goes when the dialog is activated next

static HWND dialog_focus(HWND dialog) {
    HWND focus = GetFocus();
    if (focus && IsChild(dialog, focus)) return focus;
    return GetActiveWindow() == dialog ? nullptr : focus_when_inactive;
}

static void move_focus(HWND dialog, HWND control) {
    if (GetActiveWindow() == dialog) {
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    } else {
        focus_when_inactive = control;
        focus_on_activation = control;
    }
}

// WM_ACTIVATE: notes the focus when the dialog is left, and puts it where a move waits for when
// the dialog comes back. True when the focus is set here, in place of the dialog's own choice.
static bool on_activate(HWND dialog, WPARAM wparam) {
    if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(dialog, focus)) focus_when_inactive = focus;
        return false;
    }
    if (!focus_on_activation) return false;
    HWND control = focus_on_activation;
    focus_on_activation = nullptr;
    SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    return true;
}

static void enable_inputs(HWND dialog, BOOL enable) {
    HWND log_box = GetDlgItem(dialog, IDC_LOG);
    if (!enable) {
        HWND focus = dialog_focus(dialog);
        if (focus != log_box) {
            if (!focus_before_run) focus_before_run = focus;
            move_focus(dialog, log_box);
        }
    }
    EnableWindow(GetDlgItem(dialog, IDOK), enable);
    EnableWindow(GetDlgItem(dialog, IDC_FOLDER), enable);
    EnableWindow(GetDlgItem(dialog, IDC_BROWSE), enable);
    if (enable) {
        if (focus_before_run && dialog_focus(dialog) == log_box)
            move_focus(dialog, focus_before_run);
        focus_before_run = nullptr;
    }
}

void installer_write_about(Stream* log) { stream_puts(about_text, log); }

// Folder names travel as UTF-16 from the field to the working directory, so that any folder
// the system can name is entered, whatever the ANSI code page.
void installer_show_cwd(HWND dialog) {
    wchar_t folder[MAX_PATH];
    if (!_wgetcwd(folder, MAX_PATH)) folder[0] = L'\0';
    SetDlgItemTextW(dialog, IDC_FOLDER, folder);
}

void installer_browse_folder(HWND dialog) {
    wchar_t display_name[MAX_PATH];
    BROWSEINFOW browse = {};
    browse.hwndOwner = dialog;
    browse.pszDisplayName = display_name;
    browse.lpszTitle = L"Select destination folder:";
    browse.ulFlags = BIF_NEWDIALOGSTYLE | BIF_EDITBOX | BIF_RETURNONLYFSDIRS;
    // Items without a file-system path (Control Panel, say) open the browser again.
    for (;;) {
        LPITEMIDLIST item = SHBrowseForFolderW(&browse);
        if (!item) return;
        wchar_t path[MAX_PATH];
        BOOL found = SHGetPathFromIDListW(item, path);
        if (found) SetDlgItemTextW(dialog, IDC_FOLDER, path);
        CoTaskMemFree(item);
        if (found) return;
    }
}

// The folder named by the field's text: a path in double quotes (as the shell's "Copy as path"
// gives it) without them. No folder name holds a double quote, so this never changes which
// folder a valid path names.
static const wchar_t* unquoted(wchar_t* text, UINT* length) {
    if (*length >= 2 && text[0] == L'"' && text[*length - 1] == L'"') {
        text[*length - 1] = L'\0';
        *length -= 2;
        return text + 1;
    }
    return text;
}

HANDLE installer_start_run(HWND dialog, InstallerState* state) {
    // Room for a path of MAX_PATH - 1 characters in quotes and one character more, so that a
    // longer text shows as such: cut short it could name another folder, which must not be
    // entered in its place.
    wchar_t text[MAX_PATH + 3];
    UINT length = GetDlgItemTextW(dialog, IDC_FOLDER, text, MAX_PATH + 3);
    const wchar_t* folder = unquoted(text, &length);
    if (length >= MAX_PATH || _wchdir(folder) != 0) {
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
    case WM_ACTIVATE:
        return on_activate(dialog, wparam) ? TRUE : FALSE;
    case WM_TIMER:
        on_timer(dialog, installer_state);
        return TRUE;
    case WM_DESTROY:
        on_destroy(dialog, installer_state);
        return TRUE;
    }
    return FALSE;
}
