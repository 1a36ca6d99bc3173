// The log view's window side: showing the held text in the edit box.
#include <windows.h>

#include "installer/log_view.h"

void log_view_refresh(LogView* view) {
    auto window = static_cast<HWND>(view->window);
    view->text[view->length] = '\0';
    // A failed update leaves the box as it was; the next write shows the held text again.
    if (SetWindowTextA(window, view->text)) SendMessageA(window, WM_VSCROLL, SB_BOTTOM, 0);
}
