// Drives the installer from outside, as a user would: starts it as a child process in a chosen
// folder, finds its windows by caption, reads control texts, presses buttons with window
// messages and types keys with real key events. Shared by the Wine tests and by the
// command-line driver of the scripts. Texts and paths are UTF-8 here and UTF-16 towards
// Windows, so any folder name can be used.
#pragma once
#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

struct InstallerRun {
    PROCESS_INFORMATION process; // of the installer; handles owned
    HWND dialog;                 // its dialog, once found
};

// Starts exe with folder as its working directory and waits for its dialog; false (and the
// process ended) when either fails within timeout_ms.
bool installer_launch(InstallerRun* run, const std::string& exe, const std::string& folder,
                      DWORD timeout_ms = 30000);
// Waits for the installer to end; its exit code, or -1 when it has not ended within timeout_ms
// (it is then killed).
long installer_wait_exit(InstallerRun* run, DWORD timeout_ms = 30000);
// Ends the process if it still runs and releases the handles.
void installer_release(InstallerRun* run);
// For the installer's test build, which holds a run part-way: waits until the run is held
// (false after timeout_ms), and lets it go on.
bool installer_wait_held(InstallerRun* run, DWORD timeout_ms = 60000);
void installer_let_go(InstallerRun* run);

// A top-level window of process pid with exactly this caption; null when none shows up in time.
HWND find_window(DWORD pid, const char* caption, DWORD timeout_ms);
// The text of a window or control (WM_GETTEXT).
std::string window_text(HWND window);
// The text of the dialog's control id.
std::string item_text(HWND dialog, int id);
// Sets a control's text, as typing it in would.
void set_item_text(HWND dialog, int id, const std::string& text);
// Presses a button of a dialog or message box (BM_CLICK, posted: the press may open a box).
void press(HWND dialog, int id);
// The control of the dialog's thread that has the keyboard focus; null when none has.
HWND focused_control(HWND dialog);
// Types a chord as a user does, with real key events (SendInput) to window, which is brought to
// the front first: the keys go down in order and come up in reverse, so {VK_MENU, 'P'} is Alt+P.
// False when the events were not all taken.
bool type_keys(HWND window, std::initializer_list<WORD> keys);
// The texts of the static controls of a message box.
std::string message_box_text(HWND box);
// Polls until done() holds; false after timeout_ms.
template <class Done> bool wait_until(Done done, DWORD timeout_ms) {
    for (DWORD start = GetTickCount();; Sleep(20)) {
        if (done()) return true;
        if (GetTickCount() - start > timeout_ms) return false;
    }
}

// Files and folders for the runs.
std::string path_join(const std::string& folder, const std::string& name);
// Normalises forward slashes to backslashes.
std::string windows_path(std::string path);
// UTF-8 to UTF-16 and back.
std::wstring wide(const std::string& text);
std::string narrow(const std::wstring& text);
// Creates folder and its parents unless they exist; false when it is not there afterwards.
bool ensure_folder(const std::string& folder);
// Creates folder anew, empty (removing what an earlier test left).
bool fresh_folder(const std::string& folder);
// Copies every file of from into to; false when one fails.
bool copy_files(const std::string& from, const std::string& to);
// The names of the files in folder.
std::vector<std::string> files_in(const std::string& folder);
// The whole content of a file; false when it cannot be read.
bool read_file(const std::string& path, std::string* content);
