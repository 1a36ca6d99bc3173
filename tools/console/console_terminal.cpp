// A console on Windows is a handle for which GetConsoleMode succeeds; a terminal elsewhere.
#include "tools/console/console_terminal.h"

#if defined(_WIN32)
#include <windows.h>

#include <io.h>

bool console_is_terminal(FILE* stream) {
    intptr_t handle = _get_osfhandle(_fileno(stream));
    DWORD mode;
    return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}
#else
#include <unistd.h>

bool console_is_terminal(FILE* stream) { return isatty(fileno(stream)) != 0; }
#endif
