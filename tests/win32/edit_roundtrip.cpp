// Smoke test of the Win32 toolchain and the test display: a hidden top-level window with an
// EDIT control, whose text is set and read back both with GetWindowTextA and WM_GETTEXT.
// Exits 0 when both read-backs match, otherwise a distinct nonzero code per failing step.
#include <windows.h>

#include <cstring>

namespace {

const char kWindowClass[] = "QmSmokeWindow";
const char kSample[] = "Quillmoor smoke test: 0123456789 \xE9\xE8";

LRESULT CALLBACK smoke_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(window, message, wparam, lparam);
}

int run_smoke(HINSTANCE instance) {
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = smoke_window_proc;
    window_class.hInstance = instance;
    window_class.lpszClassName = kWindowClass;
    if (!RegisterClassA(&window_class)) return 2;

    HWND window = CreateWindowExA(0, kWindowClass, "smoke", WS_OVERLAPPEDWINDOW, 0, 0, 320, 200,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 3;
    HWND edit = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 280,
                                24, window, nullptr, instance, nullptr);
    int result = 0;
    char by_call[128] = {};
    char by_message[128] = {};
    if (!edit) {
        result = 4;
    } else if (!SetWindowTextA(edit, kSample)) {
        result = 5;
    } else if (GetWindowTextA(edit, by_call, sizeof by_call) != (int)strlen(kSample) ||
               strcmp(by_call, kSample) != 0) {
        result = 6;
    } else if (SendMessageA(edit, WM_GETTEXT, sizeof by_message, (LPARAM)by_message) !=
                   (LRESULT)strlen(kSample) ||
               strcmp(by_message, kSample) != 0) {
        result = 7;
    }
    DestroyWindow(window);
    return result;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return run_smoke(instance); }
