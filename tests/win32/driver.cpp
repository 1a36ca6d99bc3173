// The installer driver's window and file helpers.
#include "tests/win32/driver.h"

#include <commctrl.h>

#include <cstdio>

bool installer_launch(InstallerRun* run, const std::string& exe, const std::string& folder,
                      DWORD timeout_ms) {
    *run = {};
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    std::string command = "\"" + exe + "\"";
    if (!CreateProcessA(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &run->process)) {
        fprintf(stderr, "driver: cannot start %s (error %lu)\n", exe.c_str(), GetLastError());
        return false;
    }
    run->dialog =
        find_window(run->process.dwProcessId, "Quillmoor English Patch Installation", timeout_ms);
    if (!run->dialog) {
        fprintf(stderr, "driver: no installer dialog appeared\n");
        installer_release(run);
        return false;
    }
    return true;
}

long installer_wait_exit(InstallerRun* run, DWORD timeout_ms) {
    if (WaitForSingleObject(run->process.hProcess, timeout_ms) != WAIT_OBJECT_0) {
        TerminateProcess(run->process.hProcess, 99);
        WaitForSingleObject(run->process.hProcess, 5000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(run->process.hProcess, &code);
    return static_cast<long>(code);
}

void installer_release(InstallerRun* run) {
    if (run->process.hProcess) {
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

struct WindowSearch {
    DWORD pid;
    const char* caption;
    HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != search->pid || !IsWindowVisible(window) || window_text(window) != search->caption)
        return TRUE;
    search->found = window;
    return FALSE;
}

BOOL CALLBACK collect_static_text(HWND window, LPARAM parameter) {
    char class_name[32];
    GetClassNameA(window, class_name, sizeof class_name);
    std::string text = window_text(window);
    if (lstrcmpiA(class_name, "Static") == 0 && !text.empty()) {
        auto* out = reinterpret_cast<std::string*>(parameter);
        *out += out->empty() ? text : "\n" + text;
    }
    return TRUE;
}

} // namespace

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

std::string window_text(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return "";
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &copied))
        return "";
    text.resize(copied);
    return text;
}

std::string item_text(HWND dialog, int id) { return window_text(GetDlgItem(dialog, id)); }

void set_item_text(HWND dialog, int id, const std::string& text) {
    DWORD_PTR result;
    SendMessageTimeoutA(GetDlgItem(dialog, id), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000, &result);
}

void press(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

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

bool remove_tree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path_join(folder, "*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = path_join(folder, name);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                remove_tree(path);
            else
                DeleteFileA(path.c_str());
        } while (FindNextFileA(find, &entry));
        FindClose(find);
    }
    return RemoveDirectoryA(folder.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
           GetLastError() == ERROR_PATH_NOT_FOUND;
}

} // namespace

bool ensure_folder(const std::string& folder) {
    for (size_t at = folder.find('\\', 3); at != std::string::npos; at = folder.find('\\', at + 1))
        CreateDirectoryA(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool fresh_folder(const std::string& folder) {
    remove_tree(folder);
    return ensure_folder(folder) && files_in(folder).empty();
}

std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(path_join(folder, "*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    return names;
}

bool copy_files(const std::string& from, const std::string& to) {
    std::vector<std::string> names = files_in(from);
    for (const std::string& name : names)
        if (!CopyFileA(path_join(from, name).c_str(), path_join(to, name).c_str(), FALSE))
            return false;
    return !names.empty();
}

bool read_file(const std::string& path, std::string* content) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    content->clear();
    char buffer[65536];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;)
        content->append(buffer, got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}
