// The third pass of the patch job: the files carried whole in the payload, each decoded from
// its LZSS stream in read-only data straight into a new file.
#include "coding/lzss.h"
#include "patch/patch_job.h"
#include "patch/patch_report.h"
#include "patch/payload/payload.h"
#include "stream/mem_stream.h"

namespace {
const char* const HEADING = "Error extracting file(s):\n";

// Writes one embedded file; false when it could not be written whole.
bool extract_one(const EmbeddedFile* file) {
    Stream* stored = mem_stream_open(file->data, file->stored_size, MEM_READ);
    if (stored == nullptr) return false;
    Stream* output = patch_output_open(file->name, 0);
    if (output == nullptr) {
        stream_close(stored);
        return false;
    }
    uint32_t produced = lzss_decode(stored, output, file->plain_size);
    stream_close(stored);
    // A write the runtime failed (its close may still succeed) leaves the file short.
    bool written = stream_error(output) == 0;
    // The close holds the disk to the bytes written: some runtimes count bytes as written that
    // never reached a full disk.
    bool closed = stream_close(output) == 0;
    // The built-in streams always decode to plain_size bytes, so a shorter result means the
    // decoder itself gave up (no memory for its window): the file on disk is cut short.
    return written && closed && produced == file->plain_size;
}
} // namespace

int extract_embedded_files(Stream* log, ProgressSink* progress) {
    stream_puts("Extracting files...\n", log);
    int failures = 0;
    for (uint32_t row = 0; row < embedded_file_count; ++row) {
        const EmbeddedFile* file = &embedded_files[row];
        patch_status(progress, "Extracting %s...", file->name);
        if (!extract_one(file))
            failures = patch_list_failure(log, failures, HEADING, "%s\n", file->name);
    }
    return failures;
}
