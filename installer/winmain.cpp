// The entry point: common controls and COM for the UI thread, the modeless dialog, and the
// message loop whose end gives the process's exit code.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "installer/installer.h"

static int startup_error(const char* text) {
    MessageBoxA(nullptr, text, "Oops!", MB_OK | MB_ICONERROR);
    return 1;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX controls = {.dwSize = sizeof controls, .dwICC = ICC_PROGRESS_CLASS};
    if (!InitCommonControlsEx(&controls)) return startup_error("Error initializing controls.");
    // Apartment-threaded: the shell's folder browser runs on this thread.
    if (CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED) < 0)
        return startup_error("Error initializing COM.");

    InstallerState state = {};
    // A wide dialog and message loop: the folder field then holds any name in UTF-16, where an
    // ANSI dialog's edit control would keep it in the ANSI code page.
    HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_INSTALLER), nullptr,
                                     installer_dialog_proc, reinterpret_cast<LPARAM>(&state));
    if (!dialog) {
        startup_error("Error creating dialog box.");
        CoUninitialize();
        return 1;
    }

    MSG message;
    for (;;) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            CoUninitialize();
            return static_cast<int>(message.wParam);
        }
        if (got == -1) return -1;
        if (IsDialogMessageW(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
