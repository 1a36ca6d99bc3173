// How the passes of the patch job speak to the user: status texts cut to 255 characters, and
// failure lists in the log that open with their pass's heading before the first name.
#pragma once

#include "patch/progress_sink.h"
#include "stream/stream.h"

// Formats a status text into a 256-byte buffer (a longer text is cut) and shows it on progress.
void patch_status(ProgressSink* progress, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// Lists one failed file: heading first when failures is still 0, then line formatted with name
// ("%s\n" or "%s (missing)\n"). Returns failures + 1. Write results are not examined.
int patch_list_failure(Stream* log, int failures, const char* heading, const char* line,
                       const char* name);
