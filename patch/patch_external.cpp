// The first pass of the patch job: the executables beside the archive, each rebuilt by its
// delta into a new file named by patch_output_name.
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/patch_report.h"
#include "patch/payload/payload.h"
#include "stream/alloc.h"

namespace {
// The first failure of the pass picks the heading that stands over the whole list.
const char* const HEADING_SOURCE = "Error patching the following file(s):\n";
const char* const HEADING_TARGET = "Error patching file(s):\n";
} // namespace

int patch_external_files(Stream* log, ProgressSink* progress) {
    int failures = 0;
    // The count word is read afresh for every row: the table and its count live in the payload.
    for (uint32_t row = 0; row < external_patch_count; ++row) {
        const PatchRecord* record = &external_patches[row];
        patch_status(progress, "Patching %s...", record->name);

        Stream* source = patch_input_open(record->name);
        if (source == nullptr) {
            failures =
                patch_list_failure(log, failures, HEADING_SOURCE, "%s (missing)\n", record->name);
            continue;
        }
        char* target_name = patch_output_name(record->name);
        if (target_name == nullptr) {
            failures = patch_list_failure(log, failures, HEADING_SOURCE, "%s\n", record->name);
            stream_close(source);
            continue;
        }
        Stream* target = patch_output_open(target_name, 0);
        alloc_free(target_name);
        if (target == nullptr) {
            failures = patch_list_failure(log, failures, HEADING_TARGET, "%s\n", record->name);
            stream_close(source);
            continue;
        }

        bool failed = patch_apply_checked(target, source, record, external_output_crcs[row],
                                          progress) != PATCH_OK;
        stream_close(source);
        // The close is where the last buffered bytes reach the disk: a file that lost them is
        // as broken as one whose patch failed, but it is still one file.
        if (stream_close(target) != 0) failed = true;
        if (failed)
            failures = patch_list_failure(log, failures, HEADING_TARGET, "%s\n", record->name);
    }
    return failures;
}
