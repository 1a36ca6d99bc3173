// One row per external file and per archive member (expected size, size found, state), the
// archive's unexpected members after them, then the outputs a run would refuse, then the
// verdict. Files and members are only read.
#include "tools/console/game_check.h"

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/payload/payload.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/file_system.h"
#include "tools/name_shown.h"
#include "tools/payload/manifest.h"

namespace fs = std::filesystem;

namespace {

const char* const OK = "ok";
const char* const MISSING = "missing";
const char* const ANOTHER_VERSION = "another version";
const char* const DAMAGED = "damaged";
const char* const UNEXPECTED = "unexpected";
const char* const UNREADABLE = "cannot be read";

struct Row {
    std::string name;
    std::string expected; // size in bytes, or "-"
    std::string found;
    const char* state;
};

// What stands at name: null, with its size, for a regular file whose size could be learned;
// otherwise the state of its row.
const char* file_found(const char* name, uint64_t* size) {
    std::error_code failed;
    fs::file_status status = fs::status(name, failed);
    if (status.type() == fs::file_type::not_found || (!failed && !fs::is_regular_file(status)))
        return MISSING;
    if (failed) return UNREADABLE;
    *size = fs::file_size(name, failed);
    return failed ? UNREADABLE : nullptr;
}

// The whole file, or false when it cannot be read.
bool read_whole(const char* name, std::vector<uint8_t>& bytes) {
    FILE* file = fopen(name, "rb");
    if (!file) return false;
    uint8_t chunk[1 << 16];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + n);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// A file of another size is another version whatever it holds, so only a file of the expected
// size is read (a game file may be gigabytes, the expected one never is).
void check_external_files(std::vector<Row>& rows) {
    for (uint32_t i = 0; i < external_patch_count; i++) {
        const PatchRecord& record = external_patches[i];
        Row row = {record.name, std::to_string(record.source_size), "-", MISSING};
        uint64_t size = 0;
        if (const char* state = file_found(record.name, &size)) {
            row.state = state;
            rows.push_back(row);
            continue;
        }
        row.found = std::to_string(size);
        row.state = ANOTHER_VERSION;
        std::vector<uint8_t> bytes;
        if (size == record.source_size) {
            if (!read_whole(record.name, bytes))
                row.state = UNREADABLE;
            else if (bytes.size() == size &&
                     patch_checksum(bytes.data(), static_cast<uint32_t>(bytes.size())) ==
                         record.source_checksum)
                row.state = OK;
        }
        rows.push_back(row);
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

void check_archive(std::vector<Row>& rows) {
    std::string members = std::to_string(archive_manifest_count) + " members";
    Row whole = {PATCH_ARCHIVE_SOURCE, members, "-", MISSING};
    uint64_t size = 0;
    if (const char* state = file_found(PATCH_ARCHIVE_SOURCE, &size)) {
        whole.state = state;
        rows.push_back(whole);
        return;
    }
    whole.found = std::to_string(size);
    Stream* file = file_stream_open(PATCH_ARCHIVE_SOURCE, "rb");
    Directory* archive = file ? archive_open_existing(file, 1) : nullptr;
    if (!archive) {
        whole.state = file ? DAMAGED : UNREADABLE;
        rows.push_back(whole);
        stream_close(file);
        return;
    }
    Archive* opened = archive_of(archive);
    const std::string prefix = std::string(PATCH_ARCHIVE_SOURCE) + ":";
    std::set<std::string> known;
    for (uint32_t i = 0; i < archive_manifest_count; i++) {
        const ManifestEntry& expected = archive_manifest[i];
        known.insert(expected.name);
        Row row = {prefix + name_shown(expected.name), std::to_string(expected.plain_size), "-",
                   MISSING};
        if (const ArchiveEntry* entry = archive_lookup(opened, expected.name)) {
            row.found = std::to_string(entry->plain_size);
            row.state = member_state(archive, *entry, expected);
        }
        rows.push_back(row);
    }
    for (uint32_t i = 0; i < opened->count; i++) {
        const ArchiveEntry& entry = opened->entries[i];
        if (entry.name && !known.count(entry.name))
            rows.push_back({prefix + name_shown(entry.name), "-", std::to_string(entry.plain_size),
                            UNEXPECTED});
    }
    dir_close(archive);
    stream_close(file);
}

// The names a run writes, each with the reason a run would refuse it, when it would.
void check_outputs(std::vector<std::string>& refused) {
    std::vector<std::string> outputs, inputs;
    for (uint32_t i = 0; i < external_patch_count; i++) {
        inputs.push_back(external_patches[i].name);
        char* name = patch_output_name(external_patches[i].name);
        if (name) outputs.push_back(name);
        alloc_free(name);
    }
    inputs.push_back(PATCH_ARCHIVE_SOURCE);
    outputs.push_back(PATCH_ARCHIVE_DESTINATION);
    for (uint32_t i = 0; i < embedded_file_count; i++)
        outputs.push_back(embedded_files[i].name);
    for (const std::string& output : outputs) {
        std::error_code failed;
        if (fs::is_directory(output, failed)) {
            refused.push_back(output + " is a folder: a run cannot write that file");
            continue;
        }
        for (const std::string& input : inputs)
            if (file_same(output.c_str(), input.c_str())) {
                refused.push_back(output + " is the same file as " + input +
                                  ": a run would refuse to write over the game's own file");
                break;
            }
    }
}

std::string counted(size_t count, const char* what) { return std::to_string(count) + " " + what; }

} // namespace

int game_check(FILE* out) {
    std::vector<Row> rows;
    std::vector<std::string> refused;
    check_external_files(rows);
    check_archive(rows);
    check_outputs(refused);

    size_t width = strlen("file or member");
    for (const Row& row : rows)
        width = row.name.size() > width ? row.name.size() : width;
    fprintf(out, "%-*s %12s %12s  %s\n", static_cast<int>(width), "file or member", "expected",
            "found", "state");
    size_t missing = 0, other = 0, damaged = 0, unexpected = 0, unreadable = 0;
    for (const Row& row : rows) {
        fprintf(out, "%-*s %12s %12s  %s\n", static_cast<int>(width), row.name.c_str(),
                row.expected.c_str(), row.found.c_str(), row.state);
        missing += row.state == MISSING;
        other += row.state == ANOTHER_VERSION;
        damaged += row.state == DAMAGED;
        unexpected += row.state == UNEXPECTED;
        unreadable += row.state == UNREADABLE;
    }
    for (const std::string& line : refused)
        fprintf(out, "%s\n", line.c_str());

    std::vector<std::string> problems;
    if (missing) problems.push_back(counted(missing, MISSING));
    if (other) problems.push_back(counted(other, ANOTHER_VERSION));
    if (damaged) problems.push_back(counted(damaged, DAMAGED));
    if (unexpected) problems.push_back(counted(unexpected, UNEXPECTED));
    if (unreadable) problems.push_back(counted(unreadable, UNREADABLE));
    if (!refused.empty())
        problems.push_back(
            counted(refused.size(), refused.size() == 1 ? "output refused" : "outputs refused"));
    if (problems.empty()) {
        fprintf(out, "verdict: the game's files are exactly those this patch was made for\n");
        return 0;
    }
    std::string list;
    for (size_t i = 0; i < problems.size(); i++)
        list += (i ? ", " : "") + problems[i];
    fprintf(out, "verdict: the game's files are not those this patch was made for (%s)\n",
            list.c_str());
    return 1;
}
