// The installer driver for scripts: starts the installer in a folder, optionally presses Patch
// and follows the run, prints what the dialog shows, optionally holds the dialog open until a
// file appears (for a screenshot), then presses Close. Its exit code is the installer's.
//   installer_driver <installer.exe> <folder> [--patch | --mid-run] [--hold <file>]
// --mid-run is for the installer's test build, which holds its run part-way: the dialog is
// shown (and held) during the run, which is then let go and followed to its end.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "installer/resource.h"
#include "tests/win32/driver.h"

static std::string without_carriage_returns(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r') out += c;
    return out;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: installer_driver <installer.exe> <folder> [--patch | --mid-run] "
                        "[--hold <file>]\n");
        return 2;
    }
    bool patch = false;
    bool mid_run = false;
    std::string hold;
    for (int i = 3; i < argc; i++) {
        if (strcmp(argv[i], "--patch") == 0)
            patch = true;
        else if (strcmp(argv[i], "--mid-run") == 0)
            mid_run = true;
        else if (strcmp(argv[i], "--hold") == 0 && i + 1 < argc)
            hold = windows_path(argv[++i]);
        else {
            fprintf(stderr, "installer_driver: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    char folder[MAX_PATH];
    GetFullPathNameA(windows_path(argv[2]).c_str(), sizeof folder, folder, nullptr);

    InstallerRun run;
    if (!installer_launch(&run, windows_path(argv[1]), folder)) return 2;
    HWND dialog = run.dialog;
    printf("installer started in %s\n", folder);
    if (patch) {
        press(dialog, IDOK);
        wait_until([&] { return !IsWindowEnabled(GetDlgItem(dialog, IDOK)); }, 5000);
        DWORD start = GetTickCount();
        bool ended = wait_until(
            [&] {
                return item_text(dialog, IDC_STATUS) == "Done" &&
                       IsWindowEnabled(GetDlgItem(dialog, IDOK));
            },
            600000);
        printf("run %s after %.1f s\n", ended ? "ended" : "did not end",
               (GetTickCount() - start) / 1000.0);
    }
    if (mid_run) {
        press(dialog, IDOK);
        if (!installer_wait_held(&run)) {
            fprintf(stderr, "installer_driver: the run was never held (not the test build?)\n");
            installer_release(&run);
            return 2;
        }
        printf("run held part-way\n");
    }
    printf("--- log ---\n%s--- end of log ---\n",
           without_carriage_returns(item_text(dialog, IDC_LOG)).c_str());
    printf("status: %s\n", item_text(dialog, IDC_STATUS).c_str());
    printf("progress: %ld\n",
           static_cast<long>(SendMessageA(GetDlgItem(dialog, IDC_PROGRESS), PBM_GETPOS, 0, 0)));
    fflush(stdout);
    if (!hold.empty()) {
        printf("holding until %s exists\n", hold.c_str());
        fflush(stdout);
        wait_until([&] { return GetFileAttributesA(hold.c_str()) != INVALID_FILE_ATTRIBUTES; },
                   120000);
    }
    if (mid_run) {
        installer_let_go(&run);
        bool ended = wait_until(
            [&] {
                return item_text(dialog, IDC_STATUS) == "Done" &&
                       IsWindowEnabled(GetDlgItem(dialog, IDOK));
            },
            600000);
        printf("run %s\n", ended ? "ended" : "did not end");
    }
    press(dialog, IDCANCEL);
    long code = installer_wait_exit(&run);
    installer_release(&run);
    printf("installer exit code: %ld\n", code);
    return static_cast<int>(code);
}
