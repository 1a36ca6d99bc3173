// One row per external file and per archive member (expected size, size found, state), the
// archive's unexpected members after them, then the English files' rows (english_check.cpp),
// then the two verdicts. Files and members are only read.
#include "tools/console/game_check.h"

#include <cinttypes>
#include <cstring>

#include "archive/archive.h"
#include "patch/game_layout.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/payload/manifest.h"
#include "patch/payload/payload.h"
#include "patch/payload_seal.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/file_system.h"
#include "tools/shared/name_shown.h"
#include "tools/shared/whole_file.h"

// Plain buffers from the allocation layer rather than the standard library's strings and
// containers, which would bring its exceptions, locales and their text into the program and
// make it ten times the size of its code.
namespace {

const char* const OK = CHECK_OK;
const char* const MISSING = CHECK_MISSING;
const char* const ANOTHER_VERSION = CHECK_ANOTHER_VERSION;
const char* const DAMAGED = CHECK_DAMAGED;
const char* const UNEXPECTED = CHECK_UNEXPECTED;
const char* const UNREADABLE = CHECK_UNREADABLE;
const char* const NOT_A_FILE = CHECK_NOT_A_FILE;

void size_text(char (&text)[24], uint64_t size) { check_size_text(text, size); }

CheckRow* add_row(GameCheck* check, const char* prefix, const char* name, const char* state) {
    return check_add_row(check, &check->game, prefix, name, state);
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
            else
                snprintf(row->note, sizeof row->note,
                         " (source checksum: expected %06" PRIx32 ", found %06" PRIx32 ")",
                         record.source_checksum, checksum);
        }
    }
}

// The first four bytes of a SHA-256 in hex, as a short form a player can compare.
void short_digest(char (&text)[12], const uint8_t* digest) {
    snprintf(text, sizeof text, "%02x%02x%02x%02x...", digest[0], digest[1], digest[2], digest[3]);
}

// The member's state: damaged when it does not decode to its stated size, another version
// when its size or digest differs from the manifest's (with both digests' short forms in note
// when the sizes are equal).
const char* member_state(Directory* archive, const ArchiveEntry& entry,
                         const ManifestEntry& expected, char (&note)[80]) {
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
    if (entry.plain_size != expected.plain_size) return ANOTHER_VERSION;
    if (memcmp(digest, expected.sha256, SHA256_SIZE) == 0) return OK;
    char want[12], got[12];
    short_digest(want, expected.sha256);
    short_digest(got, digest);
    snprintf(note, sizeof note, " (manifest SHA-256: expected %s, found %s)", want, got);
    return ANOTHER_VERSION;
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
            row->state = member_state(archive, *entry, expected, row->note);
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

void release_table(CheckTable* table) {
    for (uint32_t i = 0; i < table->count; i++)
        alloc_free(table->rows[i].name);
    alloc_free(table->rows);
    *table = {};
}

void print_rows(FILE* out, const CheckTable& table, int width) {
    for (uint32_t i = 0; i < table.count; i++) {
        const CheckRow& row = table.rows[i];
        fprintf(out, "%-*s %12s %12s  %s%s\n", width, row.name, row.expected, row.found, row.state,
                row.note);
    }
}

size_t widest(const CheckTable& table, size_t width) {
    for (uint32_t i = 0; i < table.count; i++)
        width = strlen(table.rows[i].name) > width ? strlen(table.rows[i].name) : width;
    return width;
}

} // namespace

void check_count_into(char (&list)[256], size_t count, const char* what) {
    if (count == 0) return;
    size_t used = strlen(list);
    snprintf(list + used, sizeof list - used, "%s%zu %s", used ? ", " : "", count, what);
}

void check_size_text(char (&text)[24], uint64_t size) {
    snprintf(text, sizeof text, "%" PRIu64, size);
}

CheckRow* check_add_row(GameCheck* check, CheckTable* table, const char* prefix, const char* name,
                        const char* state) {
    if (table->count == table->capacity) {
        uint32_t capacity = table->capacity ? 2 * table->capacity : 64;
        void* grown = alloc_resize(table->rows, capacity * sizeof(CheckRow));
        if (!grown) {
            check->out_of_memory = true;
            return nullptr;
        }
        table->rows = static_cast<CheckRow*>(grown);
        table->capacity = capacity;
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
    CheckRow* row = &table->rows[table->count++];
    *row = {shown, "-", "-", state, ""};
    return row;
}

void game_check_collect(GameCheck* check) {
    check_external_files(check);
    if (!check->out_of_memory) check_archive(check);
    if (!check->out_of_memory) english_check_collect(check);
}

CheckCounts game_check_counts(const GameCheck* check) {
    CheckCounts counts{};
    for (uint32_t i = 0; i < check->game.count; i++) {
        const char* state = check->game.rows[i].state;
        counts.missing += state == MISSING;
        counts.other += state == ANOTHER_VERSION;
        counts.damaged += state == DAMAGED;
        counts.unexpected += state == UNEXPECTED;
        counts.unreadable += state == UNREADABLE;
        counts.not_file += state == NOT_A_FILE;
    }
    return counts;
}

int game_check_verdict(const GameCheck* check, char (&verdict)[CHECK_VERDICT_SIZE]) {
    if (check->out_of_memory) {
        snprintf(verdict, sizeof verdict, "the check ran out of memory");
        return 1;
    }
    CheckCounts counts = game_check_counts(check);
    char list[256] = "";
    check_count_into(list, counts.missing, MISSING);
    check_count_into(list, counts.other, ANOTHER_VERSION);
    check_count_into(list, counts.damaged, DAMAGED);
    check_count_into(list, counts.unexpected, UNEXPECTED);
    check_count_into(list, counts.unreadable, UNREADABLE);
    check_count_into(list, counts.not_file, NOT_A_FILE);
    if (list[0] == '\0') {
        snprintf(verdict, sizeof verdict,
                 "the game's files are exactly those this patch was made for: the installer "
                 "can translate them");
        return 0;
    }
    snprintf(verdict, sizeof verdict,
             "the game's files are not those this patch was made for (%s): check that this is "
             "the game's folder, and restore the game as it was installed (install it again, or "
             "undo another patch) before running the installer",
             list);
    return 1;
}

void game_check_release(GameCheck* check) {
    release_table(&check->game);
    release_table(&check->english);
    *check = {};
}

int game_check(FILE* out) {
    // Every row is judged by the payload's tables: with those damaged, no row could be trusted.
    if (!payload_intact()) {
        fprintf(out, "verdict: this program is damaged (its built-in data is not as it was "
                     "built): download it again\n");
        return 1;
    }
    GameCheck check{};
    game_check_collect(&check);
    char game_verdict[CHECK_VERDICT_SIZE], english_verdict[CHECK_VERDICT_SIZE];
    int result = game_check_verdict(&check, game_verdict);
    result |= english_check_verdict(&check, english_verdict);
    if (check.out_of_memory) {
        fprintf(out, "verdict: %s\n", game_verdict);
        game_check_release(&check);
        return 1;
    }
    {
        int width =
            static_cast<int>(widest(check.english, widest(check.game, strlen("file or member"))));
        fprintf(out, "%-*s %12s %12s  %s\n", width, "file or member", "expected", "found", "state");
        print_rows(out, check.game, width);
        print_rows(out, check.english, width);
        fprintf(out, "verdict: %s\n", game_verdict);
        fprintf(out, "verdict: %s\n", english_verdict);
    }
    game_check_release(&check);
    return result;
}
