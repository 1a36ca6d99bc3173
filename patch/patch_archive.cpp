// The second pass of the patch job: orvex2e.dat written anew from orvex2.dat, the members of
// archive_patches rebuilt by their deltas and every other member copied in its stored form.
// Each member is checked against its output CRC-32 as it is written: a rebuilt one before its
// commit, a copied one on the stored bytes it moved.
#include <cstring>

#include "archive/archive.h"
#include "archive/directory.h"
#include "coding/crc32.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/patch_lookup.h"
#include "patch/patch_report.h"
#include "patch/payload/payload.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"

namespace {
const char* const HEADING = "Error patching file(s) in orvex2.dat:\n";

// Rebuilds one member of the table into destination; false when the member is to be listed.
// A member that cannot be opened on either side still reaches the new archive unpatched.
bool rebuild_member(Directory* source, Directory* destination, const char* name,
                    const PatchRecord* record, uint32_t output_crc, ProgressSink* progress) {
    Stream* old_member = dir_open(source, name, DIR_READ);
    if (old_member == nullptr) {
        dir_copy(source, destination, name, name);
        return false;
    }
    Stream* new_member = dir_open(destination, name, DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
    if (new_member == nullptr) {
        dir_copy(source, destination, name, name);
        stream_close(old_member);
        return false;
    }
    // The applier works on the members' memory streams themselves: it proves and copies the
    // source where it lies and hands the rebuilt bytes to the new member without a copy.
    Stream* old_content = archive_member_content(old_member);
    Stream* new_content = archive_member_content(new_member);
    int result =
        patch_apply_checked(new_content ? new_content : new_member,
                            old_content ? old_content : old_member, record, output_crc, progress);
    // The source member's decoded bytes are no longer needed once patch_apply has read them;
    // letting them go before the commit keeps one copy fewer of the member in memory while it
    // is compressed and scrambled. Nothing else depends on the order of these two closes.
    stream_close(old_member);
    // On a failed patch the new archive keeps whatever patch_apply wrote (the unpatched
    // content, or nothing); the commit's own result adds nothing to that failure.
    int committed = stream_close(new_member);
    return result == PATCH_OK && committed == 0;
}

// Whether the source member name decodes to the content that check records. Only a member whose
// stored bytes differ from the original's is decoded here: one packed anew by another tool
// passes, one that is damaged does not (nor one that no longer decodes at all).
bool content_matches(Directory* source, const char* name, const MemberCheck* check) {
    Stream* member = dir_open(source, name, DIR_READ);
    if (member == nullptr) return false;
    uint32_t size = 0;
    Stream* content = archive_member_content(member);
    const uint8_t* bytes = content ? mem_stream_buffer(content, &size) : nullptr;
    bool same = size == check->plain_size && crc32_update(0, bytes, size) == check->content_crc;
    stream_close(member);
    return same;
}

// Copies a member in its stored form; false when the copy failed or, for a member that check
// records, the member is not the translation's. Such a member is copied all the same, so that
// the new archive stays complete.
bool copy_member(Directory* source, Directory* destination, const char* name,
                 const MemberCheck* check) {
    uint32_t stored_crc = 0;
    // A copy that fails leaves the member out of (or broken in) the new archive.
    if (archive_copy_checked(source, destination, name, &stored_crc) != 0) return false;
    if (check == nullptr || stored_crc == check->stored_crc) return true;
    return content_matches(source, name, check);
}

// The row of archive_members for the member the walk meets now: the row at the walk's place in
// the list when it bears the name (names can repeat, so the place decides), else the first one
// further on that does (members before it are absent). Null, the place kept, for a member that
// the original archive did not have.
const MemberCheck* member_check(uint32_t* place, uint32_t rows, const char* name) {
    for (uint32_t row = *place; row < rows; ++row) {
        if (std::strcmp(archive_members[row].name, name) == 0) {
            *place = row + 1;
            return &archive_members[row];
        }
    }
    return nullptr;
}

// Walks the source in its list order; returns the failures met, seen[] marked per table row.
int walk_members(Stream* log, Directory* source, Directory* destination, uint32_t rows, bool* seen,
                 ProgressSink* progress) {
    int failures = 0;
    const uint32_t member_rows = archive_member_count;
    uint32_t place = 0;
    const char* name;
    while ((name = dir_read(source)) != nullptr) {
        const MemberCheck* check = member_check(&place, member_rows, name);
        const PatchRecord* record = patch_lookup(archive_patches, static_cast<int>(rows), name);
        if (record == nullptr) {
            patch_status(progress, "Copying orvex2.dat:%s...", name);
            if (!copy_member(source, destination, name, check))
                failures = patch_list_failure(log, failures, HEADING, "%s\n", name);
            continue;
        }
        const auto row = static_cast<uint32_t>(record - archive_patches);
        seen[row] = true;
        patch_status(progress, "Patching orvex2.dat:%s...", name);
        if (!rebuild_member(source, destination, name, record, archive_output_crcs[row], progress))
            failures = patch_list_failure(log, failures, HEADING, "%s\n", name);
    }
    return failures;
}
} // namespace

int patch_archive(Stream* log, ProgressSink* progress) {
    stream_puts("Patching DAT file...\n", log);
    uint32_t rows = archive_patch_count;
    if (rows > GAME_MAX_ARCHIVE_ROWS) rows = GAME_MAX_ARCHIVE_ROWS;
    bool seen[GAME_MAX_ARCHIVE_ROWS];
    memset(seen, 0, sizeof seen);

    Stream* source_file = patch_input_open(PATCH_ARCHIVE_SOURCE);
    if (source_file == nullptr) {
        stream_puts("Error opening source DAT file.\n", log);
        return 1;
    }
    // An empty file would open as a new archive, which is right only for the destination.
    Directory* source = archive_open_existing(source_file, GAME_ARCHIVE_VARIANT);
    if (source == nullptr) {
        stream_puts("Error reading source DAT file.\n", log);
        stream_close(source_file);
        return 1;
    }
    // Unbuffered: every commit and copy then reaches the system in its own write, so a disk
    // that fills up fails the member whose bytes did not fit. Through a buffer the loss would
    // only surface at the next seek and be blamed on the member after it.
    Stream* destination_file = patch_output_open(PATCH_ARCHIVE_DESTINATION, FILE_UNBUFFERED);
    if (destination_file == nullptr) {
        stream_puts("Error opening destination DAT file.\n", log);
        dir_close(source);
        stream_close(source_file);
        return 1;
    }
    Directory* destination = archive_open(destination_file, GAME_ARCHIVE_VARIANT);
    if (destination == nullptr) {
        stream_puts("Error preparing destination DAT file.\n", log);
        stream_close(destination_file);
        dir_close(source);
        stream_close(source_file);
        return 1;
    }

    int failures = walk_members(log, source, destination, rows, seen, progress);
    // Missing members come after everything the walk met, in table order.
    for (uint32_t row = 0; row < rows; ++row) {
        if (!seen[row])
            failures = patch_list_failure(log, failures, HEADING, "%s (missing)\n",
                                          archive_patches[row].name);
    }

    patch_status(progress, "Finalizing orvex2.dat...");
    if (dir_close(destination) != 0) {
        stream_puts("Error finalizing DAT file.\n", log);
        ++failures;
    }
    if (stream_close(destination_file) != 0) {
        stream_puts("Error closing destination DAT file.\n", log);
        ++failures;
    }
    dir_close(source);
    stream_close(source_file);
    return failures;
}
