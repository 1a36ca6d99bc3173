// Status texts and failure lists shared by the passes of the patch job.
#include "patch/patch_report.h"

#include <cstdarg>
#include <cstdio>

void patch_status(ProgressSink* progress, const char* format, ...) {
    // Fixed size on purpose: the status line shows one short line, and a name that does not fit
    // is simply cut rather than costing an allocation that could fail mid-run.
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    int length = vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0) text[0] = '\0';
    progress->status(progress, text);
}

int patch_list_failure(Stream* log, int failures, const char* heading, const char* line,
                       const char* name) {
    if (failures == 0) stream_puts(heading, log);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    stream_printf(log, line, name);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    return failures + 1;
}
