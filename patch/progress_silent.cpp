// The progress sink that shows nothing.
#include "patch/progress_sink.h"

static void silent_status(ProgressSink*, const char*) {}
static void silent_begin(ProgressSink*, uint32_t) {}
static void silent_advance(ProgressSink*, uint32_t) {}

ProgressSink progress_silent() {
    return ProgressSink{.status = silent_status,
                        .begin = silent_begin,
                        .advance = silent_advance,
                        .context = nullptr};
}
