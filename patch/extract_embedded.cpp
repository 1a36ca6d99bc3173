// The third pass of the patch job: the files carried whole in the payload, each decoded from
// its LZSS stream in read-only data straight into a new file.
#include "coding/crc32.h"
#include "coding/lzss.h"
#include "patch/patch_job.h"
#include "patch/patch_report.h"
#include "patch/payload/payload.h"
#include "stream/mem_stream.h"

namespace {
const char* const HEADING = "Error extracting file(s):\n";

// What the decoder writes passes through here on its way to the file, so that the decoded bytes
// are checked as they go by, without a second pass or a buffer of the whole file. It lives on
// the stack of extract_one and is never closed.
struct CrcTap {
    Stream* file;
    uint32_t crc;
};

uint32_t crc_tap_write(const void* buffer, uint32_t size, uint32_t count, void* impl) {
    auto* tap = static_cast<CrcTap*>(impl);
    tap->crc = crc32_update(tap->crc, buffer, size_t{size} * count);
    return stream_write(buffer, size, count, tap->file);
}

const StreamOps crc_tap_ops = {.write = crc_tap_write};

// Writes one embedded file; false when it could not be written whole or its decoded bytes are
// not those of its output CRC-32 (the file is then left as written).
bool extract_one(const EmbeddedFile* file, uint32_t output_crc) {
    Stream* stored = mem_stream_open(file->data, file->stored_size, MEM_READ);
    if (stored == nullptr) return false;
    Stream* output = patch_output_open(file->name, 0);
    if (output == nullptr) {
        stream_close(stored);
        return false;
    }
    CrcTap tap = {.file = output, .crc = 0};
    Stream through = {.ops = &crc_tap_ops, .impl = &tap};
    uint32_t produced = lzss_decode(stored, &through, file->plain_size);
    stream_close(stored);
    // A write the runtime failed (its close may still succeed) leaves the file short.
    bool written = stream_error(output) == 0;
    // The close holds the disk to the bytes written: some runtimes count bytes as written that
    // never reached a full disk.
    bool closed = stream_close(output) == 0;
    // The built-in streams always decode to plain_size bytes, so a shorter result means the
    // decoder itself gave up (no memory for its window): the file on disk is cut short.
    return written && closed && produced == file->plain_size && tap.crc == output_crc;
}
} // namespace

int extract_embedded_files(Stream* log, ProgressSink* progress) {
    stream_puts("Extracting files...\n", log);
    int failures = 0;
    for (uint32_t row = 0; row < embedded_file_count; ++row) {
        const EmbeddedFile* file = &embedded_files[row];
        patch_status(progress, "Extracting %s...", file->name);
        if (!extract_one(file, embedded_output_crcs[row]))
            failures = patch_list_failure(log, failures, HEADING, "%s\n", file->name);
    }
    return failures;
}
