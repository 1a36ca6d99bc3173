// The English half of the check: each file a run writes and each member of the new archive
// against the translation's output CRC-32s (ok, not patched, damaged, missing), every output
// name that a run cannot write, and whether the game folder takes a new file at all. Files and
// members are only read; the folder is tried with one empty file of the check's own, removed at
// once, since only creating one tells (permissions, read-only disks and system policies alike).
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "archive/archive.h"
#include "coding/crc32.h"
#include "patch/game_layout.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/patch_lookup.h"
#include "patch/payload/payload.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/file_system.h"
#include "stream/mem_stream.h"
#include "tools/console/game_check.h"
#include "tools/shared/whole_file.h"

namespace {

// The row of the game folder, when no new file can be created in it.
const char* const FOLDER_ROW = "(game folder)";

// What a file holds, as the output checks see it: its size, CRC-32 and source checksum.
struct Held {
    uint32_t size;
    uint32_t crc;
    uint32_t source_checksum;
};

// The game's own file that name reaches, if any: a run writes none of them.
const char* game_file_at(const char* name) {
    for (const GameFile& file : GAME_FILES)
        if (file.source && file_same(name, file.source)) return file.source;
    return nullptr;
}

// The state of the English file name before its contents are read: null (its size in *size)
// for a regular file to be read; otherwise the row's state, with why in note.
const char* output_found(const char* name, uint64_t* size, char (&note)[80]) {
    switch (file_kind(name, size)) {
    case FILE_KIND_NONE:
        return CHECK_MISSING;
    case FILE_KIND_FOLDER:
        snprintf(note, sizeof note, " (a folder stands at its name)");
        return CHECK_UNWRITABLE;
    case FILE_KIND_REGULAR:
        break;
    default:
        return CHECK_UNREADABLE;
    }
    if (const char* game = game_file_at(name)) {
        snprintf(note, sizeof note, " (it is the game's %s)", game);
        return CHECK_UNWRITABLE;
    }
    return nullptr;
}

// Reads name whole when it holds size bytes and size is one of the two worth reading.
bool held_of(const char* name, uint32_t size, Held* held) {
    WholeFile file{};
    if (whole_file_read(name, size, &file) != WHOLE_FILE_OK || file.size != size) {
        alloc_free(file.data);
        return false;
    }
    *held = {size, crc32_update(0, file.data, size), patch_checksum(file.data, size)};
    alloc_free(file.data);
    return true;
}

// ok when held is the translation's; not patched when it is the original's (record, when the
// file has one), as a run leaves a file it could not patch; damaged otherwise.
const char* judge(const Held& held, uint32_t size, uint32_t crc, const PatchRecord* record) {
    if (held.size == size && held.crc == crc) return CHECK_OK;
    if (record && held.size == record->source_size &&
        held.source_checksum == record->source_checksum)
        return CHECK_NOT_PATCHED;
    return CHECK_DAMAGED;
}

// One file a run writes whole: a rebuilt executable (record) or a carried file (no record).
void check_file(GameCheck* check, const char* name, uint32_t size, uint32_t crc,
                const PatchRecord* record) {
    CheckRow* row = check_add_row(check, &check->english, "", name, CHECK_MISSING);
    if (!row) return;
    check_size_text(row->expected, size);
    uint64_t found = 0;
    if (const char* state = output_found(name, &found, row->note)) {
        row->state = state;
        return;
    }
    check_size_text(row->found, found);
    row->state = CHECK_DAMAGED;
    // Only a file of one of the two sizes can be either; any other is not read.
    bool worth = found == size || (record && found == record->source_size);
    Held held;
    if (worth && !held_of(name, static_cast<uint32_t>(found), &held))
        row->state = CHECK_UNREADABLE;
    else if (worth)
        row->state = judge(held, size, crc, record);
}

// The member at index of the new archive against its row of archive_members.
const char* member_state(Archive* archive, uint32_t index, const MemberCheck& expected) {
    Stream* member = archive_open_entry(archive, index);
    if (!member) return CHECK_DAMAGED;
    uint32_t size = 0;
    Stream* content = archive_member_content(member);
    const uint8_t* bytes = content ? mem_stream_buffer(content, &size) : nullptr;
    Held held = {size, crc32_update(0, bytes, size), patch_checksum(bytes, size)};
    stream_close(member);
    const PatchRecord* record =
        patch_lookup(archive_patches, static_cast<int>(archive_patch_count), expected.name);
    return judge(held, expected.plain_size, expected.content_crc, record);
}

// The index of the first entry at or after *place named name, *place moved past it; count when
// there is none (the place kept).
uint32_t entry_from(const ArchiveEntry* entries, uint32_t count, uint32_t* place,
                    const char* name) {
    for (uint32_t i = *place; i < count; i++) {
        if (entries[i].name && strcmp(entries[i].name, name) == 0) {
            *place = i + 1;
            return i;
        }
    }
    return count;
}

void add_unexpected(GameCheck* check, const char* prefix, const ArchiveEntry& entry) {
    if (!entry.name) return;
    if (CheckRow* row = check_add_row(check, &check->english, prefix, entry.name, CHECK_UNEXPECTED))
        check_size_text(row->found, entry.plain_size);
}

// The new archive: one row for the file when it cannot be opened as an archive, else one per
// member of the original in list order (matched by position, since names can repeat), and the
// members the translation does not have.
void check_new_archive(GameCheck* check) {
    const char* name = PATCH_ARCHIVE_DESTINATION;
    CheckRow* row = check_add_row(check, &check->english, "", name, CHECK_MISSING);
    if (!row) return;
    snprintf(row->expected, sizeof row->expected, "%" PRIu32 " members", archive_member_count);
    uint64_t found = 0;
    if (const char* state = output_found(name, &found, row->note)) {
        row->state = state;
        return;
    }
    check_size_text(row->found, found);
    Stream* file = file_stream_open(name, "rb");
    Directory* archive = file ? archive_open_existing(file, GAME_ARCHIVE_VARIANT) : nullptr;
    if (!archive) {
        row->state = file ? CHECK_DAMAGED : CHECK_UNREADABLE;
        stream_close(file);
        return;
    }
    // The archive opens: its members take the file's place in the table.
    alloc_free(row->name);
    check->english.count--;
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%s:", name);
    uint32_t count = 0, place = 0;
    const ArchiveEntry* entries = archive_entries(archive, &count);
    for (uint32_t m = 0; m < archive_member_count && !check->out_of_memory; m++) {
        const MemberCheck& expected = archive_members[m];
        uint32_t before = place;
        uint32_t index = entry_from(entries, count, &place, expected.name);
        for (uint32_t i = before; index < count && i < index; i++)
            add_unexpected(check, prefix, entries[i]);
        CheckRow* member =
            check_add_row(check, &check->english, prefix, expected.name, CHECK_MISSING);
        if (!member) break;
        check_size_text(member->expected, expected.plain_size);
        if (index == count) continue;
        check_size_text(member->found, entries[index].plain_size);
        member->state = member_state(archive_of(archive), index, expected);
    }
    for (uint32_t i = place; i < count && !check->out_of_memory; i++)
        add_unexpected(check, prefix, entries[i]);
    dir_close(archive);
    stream_close(file);
}

// Whether a new file can be created in the current directory: one empty file of a name no
// other file has is created and removed at once.
bool folder_takes_new_file() {
    char name[64];
    for (uint32_t attempt = 0; attempt < 100; attempt++) {
        snprintf(name, sizeof name, "qmpatch-check-%" PRIu32 ".tmp", attempt);
        errno = 0;
        if (FILE* probe = file_create_exclusive(name)) {
            fclose(probe);
            remove(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

} // namespace

void english_check_collect(GameCheck* check) {
    for (uint32_t i = 0; i < external_patch_count && !check->out_of_memory; i++) {
        char* name = patch_output_name(external_patches[i].name);
        if (!name) {
            check->out_of_memory = true;
            return;
        }
        check_file(check, name, external_patches[i].target_size, external_output_crcs[i],
                   &external_patches[i]);
        alloc_free(name);
    }
    if (!check->out_of_memory) check_new_archive(check);
    for (uint32_t i = 0; i < embedded_file_count && !check->out_of_memory; i++)
        check_file(check, embedded_files[i].name, embedded_files[i].plain_size,
                   embedded_output_crcs[i], nullptr);
    if (!check->out_of_memory && !folder_takes_new_file())
        check_add_row(check, &check->english, "", FOLDER_ROW, CHECK_FOLDER_CLOSED);
}

EnglishCounts english_check_counts(const GameCheck* check) {
    EnglishCounts counts{};
    for (uint32_t i = 0; i < check->english.count; i++) {
        const char* state = check->english.rows[i].state;
        counts.ok += state == CHECK_OK;
        counts.not_patched += state == CHECK_NOT_PATCHED;
        counts.damaged += state == CHECK_DAMAGED;
        counts.missing += state == CHECK_MISSING;
        counts.unexpected += state == CHECK_UNEXPECTED;
        counts.unreadable += state == CHECK_UNREADABLE;
        counts.unwritable += state == CHECK_UNWRITABLE;
        counts.folder_closed = counts.folder_closed || state == CHECK_FOLDER_CLOSED;
    }
    return counts;
}

int english_check_verdict(const GameCheck* check, char (&verdict)[CHECK_VERDICT_SIZE]) {
    if (check->out_of_memory) {
        snprintf(verdict, sizeof verdict, "the check ran out of memory");
        return 1;
    }
    EnglishCounts c = english_check_counts(check);
    uint32_t files = check->english.count - (c.folder_closed ? 1 : 0);
    bool complete = c.ok == files;
    bool absent = c.missing == files && c.unwritable == 0;
    if (complete) {
        snprintf(verdict, sizeof verdict, "the English files are complete: %s",
                 c.folder_closed ? "nothing to do (a run could not write them again here, since "
                                   "the folder takes no new file)"
                                 : "nothing to do");
        return 0;
    }
    if (c.unwritable > 0 || c.folder_closed) {
        char list[256] = "";
        check_count_into(list, c.unwritable, CHECK_UNWRITABLE);
        if (c.folder_closed)
            snprintf(list + strlen(list), sizeof list - strlen(list), "%sthe folder %s",
                     list[0] ? ", " : "", CHECK_FOLDER_CLOSED);
        snprintf(verdict, sizeof verdict, "a run cannot write the English files here (%s): %s%s%s",
                 list, c.unwritable ? "move aside what stands at those names" : "",
                 c.unwritable && c.folder_closed ? ", and " : "",
                 c.folder_closed ? "let this user create files in the game's folder (or copy the "
                                   "game into a folder of your own)"
                                 : "");
        snprintf(verdict + strlen(verdict), sizeof verdict - strlen(verdict),
                 ", then run the installer");
        return 1;
    }
    if (absent) {
        snprintf(verdict, sizeof verdict, "the English files are not there yet: run the installer");
        return 0;
    }
    char list[256] = "";
    check_count_into(list, c.missing, CHECK_MISSING);
    check_count_into(list, c.not_patched, CHECK_NOT_PATCHED);
    check_count_into(list, c.damaged, CHECK_DAMAGED);
    check_count_into(list, c.unexpected, CHECK_UNEXPECTED);
    check_count_into(list, c.unreadable, CHECK_UNREADABLE);
    snprintf(verdict, sizeof verdict,
             "the English files are incomplete or damaged (%s): run the installer again", list);
    return 1;
}
