// One row per external file and per archive member (expected size, size found, state), the
// archive's unexpected members after them, then the outputs a run would refuse, then the
// verdict. Files and members are only read.
#include "tools/console/game_check.h"

#include <cinttypes>
#include <cstring>

#include "archive/archive.h"
#include "patch/game_layout.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/payload/manifest.h"
#include "patch/payload/payload.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/file_system.h"
#include "tools/shared/name_shown.h"
#include "tools/shared/whole_file.h"

// Plain buffers from the allocation layer rather than the standard library's strings and
// containers, which would bring its exceptions, locales and their text into the program and
// make it ten times the size of its code.
namespace {

const char* const OK = "ok";
const char* const MISSING = "missing";
const char* const ANOTHER_VERSION = "another version";
const char* const DAMAGED = "damaged";
const char* const UNEXPECTED = "unexpected";
const char* const UNREADABLE = "cannot be read";
const char* const NOT_A_FILE = "not a file";

void size_text(char (&text)[24], uint64_t size) { snprintf(text, sizeof text, "%" PRIu64, size); }

// A new row named prefix followed by name as shown; null when memory runs out.
CheckRow* add_row(GameCheck* check, const char* prefix, const char* name, const char* state) {
    if (check->count == check->capacity) {
        uint32_t capacity = check->capacity ? 2 * check->capacity : 64;
        void* grown = alloc_resize(check->rows, capacity * sizeof(CheckRow));
        if (!grown) {
            check->out_of_memory = true;
            return nullptr;
        }
        check->rows = static_cast<CheckRow*>(grown);
        check->capacity = capacity;
    }
    size_t prefix_length = strlen(prefix), length = strlen(name);
    char* shown = static_cast<char*>(alloc_new(prefix_length + 4 * length + 1));
    if (!shown) {
        check->out_of_memory = true;
        return nullptr;
    }
    // The prefix only; name_shown_into writes the rest and the NUL.
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result)
    memcpy(shown, prefix, prefix_length);
    name_shown_into(name, length, shown + prefix_length);
    CheckRow* row = &check->rows[check->count++];
    *row = {shown, "-", "-", state};
    return row;
}

// A line that names an output a run would refuse: output, reason, then a file it is the same
// as (or nothing) and what follows.
void add_refused(GameCheck* check, const char* output, const char* reason, const char* input,
                 const char* rest) {
    size_t size = strlen(output) + strlen(reason) + strlen(input) + strlen(rest) + 1;
    char* line = static_cast<char*>(alloc_new(size));
    void* grown = alloc_resize(check->refused, (check->refused_count + 1) * sizeof(char*));
    if (grown) check->refused = static_cast<char**>(grown);
    if (!line || !grown) {
        alloc_free(line);
        check->out_of_memory = true;
        return;
    }
    snprintf(line, size, "%s%s%s%s", output, reason, input, rest);
    check->refused[check->refused_count++] = line;
}

// What stands at name: null, with its size, for a regular file whose size could be learned;
// otherwise the state of its row.
const char* file_found(const char* name, uint64_t* size) {
    switch (file_kind(name, size)) {
    case FILE_KIND_REGULAR:
        return nullptr;
    case FILE_KIND_UNREADABLE:
        return UNREADABLE;
    case FILE_KIND_FOLDER:
    case FILE_KIND_OTHER:
        return NOT_A_FILE; // a run opens none of these (a FIFO or a device could keep it waiting)
    default:
        return MISSING;
    }
}

// The file's patch checksum when it holds exactly size bytes; false when it cannot be read or
// holds another number of bytes.
bool checksum_of(const char* name, uint32_t size, uint32_t* checksum) {
    char found[FILE_NAME_ROOM];
    WholeFile file;
    bool ok =
        whole_file_read(file_found_name(name, found, sizeof found), size, &file) == WHOLE_FILE_OK &&
        file.size == size;
    if (ok) *checksum = patch_checksum(file.data, size);
    alloc_free(file.data);
    return ok;
}

// A file of another size is another version whatever it holds, so only a file of the expected
// size is read (a game file may be gigabytes, the expected one never is).
void check_external_files(GameCheck* check) {
    for (uint32_t i = 0; i < external_patch_count; i++) {
        const PatchRecord& record = external_patches[i];
        CheckRow* row = add_row(check, "", record.name, MISSING);
        if (!row) return;
        size_text(row->expected, record.source_size);
        uint64_t size = 0;
        if (const char* state = file_found(record.name, &size)) {
            row->state = state;
            continue;
        }
        size_text(row->found, size);
        row->state = ANOTHER_VERSION;
        uint32_t checksum = 0;
        if (size == record.source_size) {
            if (!checksum_of(record.name, record.source_size, &checksum))
                row->state = UNREADABLE;
            else if (checksum == record.source_checksum)
                row->state = OK;
        }
    }
}

// The member's state: damaged when it does not decode to its stated size, another version
// when its size or digest differs from the manifest's.
const char* member_state(Directory* archive, const ArchiveEntry& entry,
                         const ManifestEntry& expected) {
    Stream* member = dir_open(archive, entry.name, DIR_READ);
    if (!member) return DAMAGED;
    Sha256 sha;
    sha256_begin(&sha);
    uint8_t chunk[1 << 16];
    uint64_t size = 0;
    for (uint32_t n; (n = stream_read(chunk, 1, sizeof chunk, member)) > 0; size += n)
        sha256_feed(&sha, chunk, n);
    stream_close(member);
    if (size != entry.plain_size) return DAMAGED;
    uint8_t digest[SHA256_SIZE];
    sha256_end(&sha, digest);
    bool same = entry.plain_size == expected.plain_size &&
                memcmp(digest, expected.sha256, SHA256_SIZE) == 0;
    return same ? OK : ANOTHER_VERSION;
}

// Whether the manifest names the member.
bool in_manifest(const char* name) {
    for (uint32_t i = 0; i < archive_manifest_count; i++)
        if (strcmp(archive_manifest[i].name, name) == 0) return true;
    return false;
}

// The archive's own row, only when it cannot be opened: state and the size found, if known.
void add_archive_row(GameCheck* check, const char* state, const uint64_t* size) {
    CheckRow* row = add_row(check, "", PATCH_ARCHIVE_SOURCE, state);
    if (!row) return;
    snprintf(row->expected, sizeof row->expected, "%" PRIu32 " members", archive_manifest_count);
    if (size) size_text(row->found, *size);
}

void check_archive(GameCheck* check) {
    uint64_t size = 0;
    if (const char* state = file_found(PATCH_ARCHIVE_SOURCE, &size)) {
        add_archive_row(check, state, nullptr);
        return;
    }
    Stream* file = file_stream_open(PATCH_ARCHIVE_SOURCE, "rb");
    Directory* archive = file ? archive_open_existing(file, GAME_ARCHIVE_VARIANT) : nullptr;
    if (!archive) {
        add_archive_row(check, file ? DAMAGED : UNREADABLE, &size);
        stream_close(file);
        return;
    }
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(archive, &count);
    char prefix[64];
    snprintf(prefix, sizeof prefix, "%s:", PATCH_ARCHIVE_SOURCE);
    for (uint32_t i = 0; i < archive_manifest_count; i++) {
        const ManifestEntry& expected = archive_manifest[i];
        CheckRow* row = add_row(check, prefix, expected.name, MISSING);
        if (!row) break;
        size_text(row->expected, expected.plain_size);
        if (const ArchiveEntry* entry = archive_lookup(archive_of(archive), expected.name)) {
            size_text(row->found, entry->plain_size);
            row->state = member_state(archive, *entry, expected);
        }
    }
    for (uint32_t i = 0; i < count && !check->out_of_memory; i++) {
        const ArchiveEntry& entry = entries[i];
        if (!entry.name || in_manifest(entry.name)) continue;
        if (CheckRow* row = add_row(check, prefix, entry.name, UNEXPECTED))
            size_text(row->found, entry.plain_size);
    }
    dir_close(archive);
    stream_close(file);
}

// The names a run writes, each with the reason a run would refuse it, when it would.
void check_output(GameCheck* check, const char* output) {
    uint64_t size = 0;
    if (file_kind(output, &size) == FILE_KIND_FOLDER) {
        add_refused(check, output, " is a folder: a run cannot write that file", "", "");
        return;
    }
    const char* same = nullptr;
    for (uint32_t i = 0; i < external_patch_count && !same; i++)
        if (file_same(output, external_patches[i].name)) same = external_patches[i].name;
    if (!same && file_same(output, PATCH_ARCHIVE_SOURCE)) same = PATCH_ARCHIVE_SOURCE;
    if (same)
        add_refused(check, output, " is the same file as ", same,
                    ": a run would refuse to write over the game's own file");
}

void check_outputs(GameCheck* check) {
    for (uint32_t i = 0; i < external_patch_count; i++) {
        char* name = patch_output_name(external_patches[i].name);
        if (!name) {
            check->out_of_memory = true;
            continue;
        }
        check_output(check, name);
        alloc_free(name);
    }
    check_output(check, PATCH_ARCHIVE_DESTINATION);
    for (uint32_t i = 0; i < embedded_file_count; i++)
        check_output(check, embedded_files[i].name);
}

// Appends ", COUNT WHAT" (no comma first) to the verdict's list when count is not 0.
void count_into(char (&list)[256], size_t count, const char* what) {
    if (count == 0) return;
    size_t used = strlen(list);
    snprintf(list + used, sizeof list - used, "%s%zu %s", used ? ", " : "", count, what);
}

} // namespace

void game_check_collect(GameCheck* check) {
    check_external_files(check);
    if (!check->out_of_memory) check_archive(check);
    if (!check->out_of_memory) check_outputs(check);
}

CheckCounts game_check_counts(const GameCheck* check) {
    CheckCounts counts{};
    for (uint32_t i = 0; i < check->count; i++) {
        const char* state = check->rows[i].state;
        counts.missing += state == MISSING;
        counts.other += state == ANOTHER_VERSION;
        counts.damaged += state == DAMAGED;
        counts.unexpected += state == UNEXPECTED;
        counts.unreadable += state == UNREADABLE;
        counts.not_file += state == NOT_A_FILE;
    }
    counts.refused = check->refused_count;
    return counts;
}

int game_check_verdict(const GameCheck* check, char (&verdict)[320]) {
    if (check->out_of_memory) {
        snprintf(verdict, sizeof verdict, "the check ran out of memory");
        return 1;
    }
    CheckCounts counts = game_check_counts(check);
    char list[256] = "";
    count_into(list, counts.missing, MISSING);
    count_into(list, counts.other, ANOTHER_VERSION);
    count_into(list, counts.damaged, DAMAGED);
    count_into(list, counts.unexpected, UNEXPECTED);
    count_into(list, counts.unreadable, UNREADABLE);
    count_into(list, counts.not_file, NOT_A_FILE);
    count_into(list, counts.refused, counts.refused == 1 ? "output refused" : "outputs refused");
    if (list[0] == '\0') {
        snprintf(verdict, sizeof verdict,
                 "the game's files are exactly those this patch was made for");
        return 0;
    }
    snprintf(verdict, sizeof verdict, "the game's files are not those this patch was made for (%s)",
             list);
    return 1;
}

void game_check_release(GameCheck* check) {
    for (uint32_t i = 0; i < check->count; i++)
        alloc_free(check->rows[i].name);
    for (uint32_t i = 0; i < check->refused_count; i++)
        alloc_free(check->refused[i]);
    alloc_free(check->rows);
    alloc_free(check->refused);
    *check = {};
}

int game_check(FILE* out) {
    GameCheck check{};
    game_check_collect(&check);
    char verdict[320];
    int result = game_check_verdict(&check, verdict);
    if (!check.out_of_memory) {
        size_t width = strlen("file or member");
        for (uint32_t i = 0; i < check.count; i++)
            width = strlen(check.rows[i].name) > width ? strlen(check.rows[i].name) : width;
        fprintf(out, "%-*s %12s %12s  %s\n", static_cast<int>(width), "file or member", "expected",
                "found", "state");
        for (uint32_t i = 0; i < check.count; i++) {
            const CheckRow& row = check.rows[i];
            fprintf(out, "%-*s %12s %12s  %s\n", static_cast<int>(width), row.name, row.expected,
                    row.found, row.state);
        }
        for (uint32_t i = 0; i < check.refused_count; i++)
            fprintf(out, "%s\n", check.refused[i]);
    }
    game_check_release(&check);
    fprintf(out, "verdict: %s\n", verdict);
    return result;
}
