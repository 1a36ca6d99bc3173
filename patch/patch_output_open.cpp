// The job's new files are created only where no file of the game stands: a name that is, or
// links to, one of the game's own files fails its row before anything is removed or written.
#include "patch/patch_job.h"
#include "patch/payload/payload.h"
#include "stream/file_stream.h"
#include "stream/file_system.h"

namespace {
bool is_game_file(const char* name) {
    if (file_same(name, PATCH_ARCHIVE_SOURCE)) return true;
    for (uint32_t row = 0; row < external_patch_count; ++row)
        if (file_same(name, external_patches[row].name)) return true;
    return false;
}
} // namespace

Stream* patch_output_open(const char* name, uint32_t flags) {
    if (is_game_file(name)) return nullptr;
    return file_stream_create(name, flags);
}
