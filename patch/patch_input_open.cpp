// The job's inputs are opened only when they are regular files: a FIFO or a device at a game
// file's name would keep the open or the first read waiting, and a folder reads as nothing.
#include "patch/patch_job.h"
#include "stream/file_stream.h"
#include "stream/file_system.h"

Stream* patch_input_open(const char* name) {
    uint64_t size = 0;
    if (file_kind(name, &size) != FILE_KIND_REGULAR) return nullptr;
    return file_stream_open(name, "rb");
}
