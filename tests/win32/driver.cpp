// The installer driver's window and file helpers. Every call towards Windows is the wide form,
// so that folder names in any script work whatever the ANSI code page.
#include "tests/win32/driver.h"

#include <commctrl.h>

#include <cstdio>
#include <iterator>

// Starts the installer as a separate process, finds its windows by process id and caption, works
// its controls through messages and simulated keys, and prepares and reads the folders around a
// run. Callers hold text as UTF-8; this function and narrow convert it at the border to Windows. A
// run goes from installer_launch through the optional hold (installer_wait_held, then
// installer_let_go) to installer_wait_exit, and installer_release closes its handles in the end.
// Helpers that wait on a window or process are bounded by a timeout.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The first conversion only measures, the second fills: a single U+00E9 becomes 2 bytes. Empty
// text returns early because the API treats a length of 0 as an error.
std::string narrow(const std::wstring& text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

bool installer_launch(InstallerRun* run, const std::string& exe, const std::string& folder,
                      DWORD timeout_ms) {
    *run = {};
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    // The quotes keep a path with spaces together as one argument. CreateProcessW may write into
    // its command line, so it gets a buffer of its own.
    std::wstring command = L"\"" + wide(exe) + L"\"";
    if (!CreateProcessW(wide(exe).c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        wide(folder).c_str(), &startup, &run->process)) {
        fprintf(stderr, "driver: cannot start %s (error %lu)\n", exe.c_str(), GetLastError());
        return false;
    }
    run->dialog =
        find_window(run->process.dwProcessId, "Quillmoor English Patch Installation", timeout_ms);
    if (!run->dialog) {
        fprintf(stderr, "driver: no installer dialog appeared\n");
        // Also ends the process that was just started, so a failed launch leaves nothing for the
        // caller to release.
        installer_release(run);
        return false;
    }
    return true;
}

// Gives the exit code, or -1 after killing a run that outlasts the timeout. The handles stay open
// either way, so installer_release is still due.
long installer_wait_exit(InstallerRun* run, DWORD timeout_ms) {
    if (WaitForSingleObject(run->process.hProcess, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(run->process.hProcess, 99);
        // TerminateProcess returns before the process is gone; this gives it up to 5 seconds to
        // end.
        WaitForSingleObject(run->process.hProcess, 5000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(run->process.hProcess, &code);
    return static_cast<long>(code);
}

void installer_release(InstallerRun* run) {
    if (run->process.hProcess) {
        // A timeout of 0 only asks whether the process has already ended.
        if (WaitForSingleObject(run->process.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(run->process.hProcess, 99);
            WaitForSingleObject(run->process.hProcess, 5000);
        }
        CloseHandle(run->process.hProcess);
        CloseHandle(run->process.hThread);
    }
    *run = {};
}

namespace {

// The events by which the installer's test build holds a run (tests/win32/held_run_job.cpp).
HANDLE held_event(InstallerRun* run, const char* what) {
    char name[64];
    snprintf(name, sizeof name, "quillmoor-%s-%lu", what, run->process.dwProcessId);
    // Opens the event if the other process has made it already, so either side may come first. It
    // is manual-reset and starts unset; the process id in the name, as in quillmoor-held-1234,
    // keeps runs apart.
    return CreateEventA(nullptr, TRUE, FALSE, name);
}

} // namespace

bool installer_wait_held(InstallerRun* run, DWORD timeout_ms) {
    HANDLE reached = held_event(run, "held");
    if (!reached) return false;
    // Waiting on the process as well lets a run that ends without being held return false at once
    // instead of using up the timeout.
    HANDLE both[2] = {reached, run->process.hProcess};
    DWORD woken = WaitForMultipleObjects(2, both, FALSE, timeout_ms);
    CloseHandle(reached);
    return woken == WAIT_OBJECT_0;
}

void installer_let_go(InstallerRun* run) {
    HANDLE go = held_event(run, "go");
    if (!go) return;
    // The event stays set only while some process has a handle to it, so the installer must have
    // it open before this handle is closed.
    SetEvent(go);
    CloseHandle(go);
}

namespace {

struct WindowSearch {
    DWORD pid;
    std::string caption;
    HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // The process id is compared first, so windows of other programs are never sent the text
    // messages, which can take seconds on a hung one. Returning TRUE goes on to the next window.
    if (pid != search->pid || !IsWindowVisible(window) || window_text(window) != search->caption)
        return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK collect_static_text(HWND window, LPARAM parameter) {
    wchar_t class_name[32];
    GetClassNameW(window, class_name, 32);
    std::string text = window_text(window);
    // A Static without text, such as one that shows an icon, would otherwise add an empty line.
    if (lstrcmpiW(class_name, L"Static") == 0 && !text.empty()) {
        auto* out = reinterpret_cast<std::string*>(parameter);
        *out += out->empty() ? text : "\n" + text;
    }
    return TRUE;
}

} // namespace

// Enumerates anew at each check, since the window may appear at any moment. Null when none matched
// in time.
HWND find_window(DWORD pid, const char* caption, DWORD timeout_ms) {
    WindowSearch search = {pid, caption, nullptr};
    wait_until(
        [&] {
            EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        timeout_ms);
    return search.found;
}

// Sends the messages itself because GetWindowText does not fetch the text of a control in another
// process. A window that hangs or does not answer gives an empty string, just like one without
// text.
std::string window_text(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return "";
    // The length leaves out the terminator, which WM_GETTEXT needs room for: "Next" takes a buffer
    // of 5 and copied comes back as 4, to which the string is then cut.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return "";
    text.resize(copied);
    return narrow(text);
}

std::string item_text(HWND dialog, int id) { return window_text(GetDlgItem(dialog, id)); }

void set_item_text(HWND dialog, int id, const std::string& text) {
    DWORD_PTR result;
    std::wstring content = wide(text);
    SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(content.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
}

// Posted rather than sent, because a click that opens a modal box would not return until the box
// closes. The click may still be pending on return, so callers have to wait for its effect.
void press(HWND dialog, int id) { PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

HWND focused_control(HWND dialog) {
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    // GetFocus would see only the calling thread's own windows; this asks the thread that owns the
    // dialog.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui)) return nullptr;
    return gui.hwndFocus;
}

// Presses the keys in order and releases them in reverse, so a modifier listed first is held
// around the rest: VK_CONTROL, VK_TAB gives Ctrl down, Tab down, Tab up, Ctrl up. The input goes
// to whichever window is in front, hence the wait before it.
bool type_keys(HWND window, std::initializer_list<WORD> keys) {
    SetForegroundWindow(window);
    wait_until([&] { return GetForegroundWindow() == window; }, 5000);
    std::vector<INPUT> events;
    for (WORD key : keys) {
        INPUT event = {};
        event.type = INPUT_KEYBOARD;
        event.ki.wVk = key;
        events.push_back(event);
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key) {
        INPUT event = {};
        event.type = INPUT_KEYBOARD;
        event.ki.wVk = *key;
        event.ki.dwFlags = KEYEVENTF_KEYUP;
        events.push_back(event);
    }
    // One call for the whole batch keeps other input from slipping in between. The result says
    // that the events were queued, not that the window has handled them.
    UINT taken = SendInput(static_cast<UINT>(events.size()), events.data(), sizeof(INPUT));
    return taken == events.size();
}

std::string message_box_text(HWND box) {
    std::string text;
    EnumChildWindows(box, collect_static_text, reinterpret_cast<LPARAM>(&text));
    return text;
}

std::string path_join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
    return folder + "\\" + name;
}

std::string windows_path(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

namespace {

// Empties the folder depth first, as RemoveDirectoryW takes only empty ones. Failures further down
// are not checked, because anything left over makes the last removal fail. A folder that does not
// exist counts as removed.
bool remove_tree(const std::string& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(wide(path_join(folder, "*")).c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = narrow(entry.cFileName);
            // Following these two entries would recurse into the folder itself and its parent.
            if (name == "." || name == "..") continue;
            std::string path = path_join(folder, name);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                DeleteFileW(wide(path).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    return RemoveDirectoryW(wide(folder).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
           GetLastError() == ERROR_PATH_NOT_FOUND;
}

} // namespace

bool ensure_folder(const std::string& folder) {
    // Starting at 3 skips the root: "C:\a\b" makes "C:\a" here and the full path below. Only
    // backslashes separate, so a path with slashes goes through windows_path first.
    for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
        CreateDirectoryW(wide(folder.substr(0, at)).c_str(), nullptr);
    CreateDirectoryW(wide(folder).c_str(), nullptr);
    // Creating a folder that exists fails, so those results are ignored and the attributes decide.
    DWORD attributes = GetFileAttributesW(wide(folder).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool fresh_folder(const std::string& folder) {
    remove_tree(folder);
    return ensure_folder(folder) && files_in(folder).empty();
}

// Subfolders are left out, and a folder that cannot be opened gives the same empty list as one
// without files.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(wide(path_join(folder, "*")).c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            names.push_back(narrow(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

// Overwrites files of the same name and stops at the first failure, keeping the copies made so
// far. An empty list counts as failure, so a wrong source folder does not pass as copied.
bool copy_files(const std::string& from, const std::string& to) {
    std::vector<std::string> names = files_in(from);
    for (const std::string& name : names)
        if (!CopyFileW(wide(path_join(from, name)).c_str(), wide(path_join(to, name)).c_str(),
                       FALSE))
            return false;
    return !names.empty();
}

bool read_file(const std::string& path, std::string* content) {
    FILE* file = _wfopen(wide(path).c_str(), L"rb");
    if (!file) return false;
    content->clear();
    char buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
        content->append(buffer, got);
    // fread returns 0 both at the end and on an error; only ferror tells them apart. After an
    // error, content holds what was read before it.
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}
