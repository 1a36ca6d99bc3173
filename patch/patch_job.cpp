// The patch job's frame: the payload's seal, three passes in a fixed order, the final status
// and the summary.
#include "patch/patch_job.h"
#include "patch/payload_seal.h"

namespace {
// Runs the three passes; returns the sum of their failure counts.
int run_passes(Stream* log, ProgressSink* progress) {
    stream_puts("Patching external files...\n", log);
    int total = patch_external_files(log, progress);
    // Every pass runs whatever the earlier ones reported: each writes files of its own.
    total += patch_archive(log, progress);
    total += extract_embedded_files(log, progress);
    return total;
}
} // namespace

int run_patch_job(Stream* log, const char* banner_format, ProgressSink* progress) {
    int total = 0;
    // A damaged payload would write wrong files that its own checks then trust: nothing is
    // written, and every output counts as affected.
    if (payload_intact()) {
        total = run_passes(log, progress);
    } else {
        stream_puts(PATCH_DAMAGED_TEXT, log);
        total = PATCH_OUTPUT_FILES;
    }

    progress->status(progress, "Done");
    if (total == 0) {
        stream_puts("Patch successful!\n", log);
        return 0;
    }
    // The banner is the caller's format with one "%s"; any other percent sign in its art is
    // stored doubled so that it prints as itself.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
#endif
    stream_printf(log, banner_format, "Error patching/extracting file(s).");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    stream_printf(log, "%d file(s) affected.\n", total);
    return 1;
}
