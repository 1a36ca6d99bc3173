// Whether a standard stream of the console program reaches a screen on which a line can be
// redrawn in place: on Windows a console (the runtime's _isatty also holds for the null device
// and any other character device), elsewhere a terminal.
#pragma once
#include <cstdio>

bool console_is_terminal(FILE* stream);
