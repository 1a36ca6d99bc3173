// Building the payload: the external files, the archive's rewritten members and the carried
// files, each row made and then proven by running it through the installer's own code over
// memory streams, before anything is written.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "coding/crc32.h"
#include "coding/lzss.h"
#include "coding/lzss_reuse.h"
#include "patch/game_layout.h"
#include "patch/patch_apply.h"
#include "patch/patch_job.h"
#include "patch/patch_reuse.h"
#include "patch/payload/sha256.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"
#include "tools/delta/delta_check.h"
#include "tools/delta/delta_encoder.h"
#include "tools/payload/delta_cache.h"
#include "tools/payload/payload_build.h"
#include "tools/shared/member_name.h"
#include "tools/shared/name_shown.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

const char* const archive_source = PATCH_ARCHIVE_SOURCE;
const char* const archive_target = PATCH_ARCHIVE_DESTINATION;

// The installer's streams tell positions as signed 32-bit numbers, as the archive does.
constexpr uint64_t MAX_FILE_SIZE = ARCHIVE_MAX_FILE;

std::string with_commas(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// True for a file read; otherwise false with why it was not.
bool read_result(const std::string& path, WholeFileResult result, std::string& error) {
    if (result == WHOLE_FILE_OK) return true;
    error = path + " " + whole_file_problem(result);
    if (result == WHOLE_FILE_TOO_LARGE) error += " for the installer (2 GB at most)";
    return false;
}

struct Member {
    std::string name;
    Bytes content;
    uint32_t stored_crc; // of its stored bytes, as a copy moves them
    Bytes tokens; // its stored LZSS stream, as the job reads it (archive_read_stream); empty when
                  // it is stored plain
};

uint32_t crc_of(const Bytes& bytes) { return crc32_update(0, bytes.data(), bytes.size()); }

// The CRC-32 of the stored bytes of the entry that dir_read reported last, read from file.
bool stored_crc_of_last_listed(Directory* archive, Stream* file, uint32_t* crc) {
    Archive* record = archive_of(archive);
    int32_t listed = dir_tell(archive) - 1;
    if (!record || listed < 0 || uint32_t(listed) >= record->count) return false;
    const ArchiveEntry& entry = record->entries[listed];
    Bytes stored(entry.stored_size);
    if (stream_seek(file, int32_t(entry.offset), 0) != 0 ||
        stream_read(stored.data(), 1, entry.stored_size, file) != entry.stored_size)
        return false;
    *crc = crc_of(stored);
    return true;
}

// A file that the installer can read (a regular file of at most MAX_FILE_SIZE bytes);
// otherwise false with what it is.
bool read_file_kind(const std::string& path, std::string& error) {
    uint32_t size = 0;
    return read_result(path, whole_file_size(path.c_str(), MAX_FILE_SIZE, &size), error);
}

bool read_file(const std::string& path, Bytes& out, std::string& error) {
    return read_result(path, whole_file_read(path.c_str(), MAX_FILE_SIZE, &out), error);
}

// Every member of the archive at path, in list order, read with the installer's reader and the
// key table variant; false (error unset) when the archive does not open or a member is damaged.
bool read_archive_as(const std::string& path, uint32_t variant, std::vector<Member>& members,
                     std::string& damaged) {
    members.clear();
    Stream* file = file_stream_open(path.c_str(), "rb");
    if (!file) return false;
    // As the installer opens the game's archive: an empty file is no archive, not one of no
    // members, so that a payload is never built for a game that the installer refuses.
    Directory* archive = archive_open_existing(file, variant);
    bool ok = archive != nullptr;
    while (ok) {
        const char* name = dir_read(archive);
        if (!name) break;
        Stream* member = dir_open(archive, name, DIR_READ);
        if (!member) {
            damaged = name;
            ok = false;
            break;
        }
        Member m = {name, {}, 0, {}};
        uint32_t size = 0;
        uint32_t ignored = 0;
        if (uint8_t* tokens = archive_read_stream(archive, name, &size, &ignored)) {
            m.tokens.assign(tokens, tokens + size);
            alloc_free(tokens);
        }
        if (!stored_crc_of_last_listed(archive, file, &m.stored_crc)) {
            stream_close(member);
            damaged = name;
            ok = false;
            break;
        }
        uint8_t chunk[65536];
        for (uint32_t got; (got = stream_read(chunk, 1, sizeof chunk, member)) > 0;)
            m.content.insert(m.content.end(), chunk, chunk + got);
        stream_close(member);
        members.push_back(std::move(m));
    }
    dir_close(archive);
    stream_close(file);
    return ok;
}

// The archive at path as the installer reads it (its key table variant). One that reads only
// with the other table is refused as such: it was packed for another edition of the format.
bool read_archive(const std::string& path, std::vector<Member>& members, std::string& error) {
    if (!read_file_kind(path, error)) return false;
    std::string damaged, ignored;
    if (read_archive_as(path, GAME_ARCHIVE_VARIANT, members, damaged)) return true;
    const std::string other_variant = std::to_string(1 - GAME_ARCHIVE_VARIANT);
    std::vector<Member> other;
    if (read_archive_as(path, 1 - GAME_ARCHIVE_VARIANT, other, ignored) && !other.empty()) {
        error = path + " was packed with the other key table (variant " + other_variant +
                ", as qmarc --variant " + other_variant + " packs); the game reads only variant " +
                std::to_string(GAME_ARCHIVE_VARIANT) +
                ": repack it with qmarc create without --variant";
    } else if (!damaged.empty()) {
        error = "member " + name_shown(damaged) + " of " + path +
                " is damaged: it does not decode to its stated size";
    } else if (std::error_code failed; fs::file_size(path, failed) == 0 && !failed) {
        error = path + " is empty, not an archive of the game";
    } else {
        error =
            path + " does not open as an archive of the game (damaged, or another kind of file)";
    }
    return false;
}

// A stream over bytes that may be empty (a vector's data may then be null).
Stream* open_bytes(const Bytes& bytes) {
    static const uint8_t none = 0;
    return mem_stream_open(bytes.empty() ? &none : bytes.data(),
                           static_cast<uint32_t>(bytes.size()), MEM_READ);
}

// Runs the row's delta over source with the installer's applier and compares with target.
bool prove_delta(const PayloadRow& row, const Bytes& source, const Bytes& target,
                 std::string& error) {
    DeltaCheck check = delta_check(row.data.data(), row.data.size(), row.source_size);
    if (!check.ok || check.target_size != row.target_size) {
        error = "the delta for " + row.name +
                " is malformed: " + (check.error ? check.error : "wrong length");
        return false;
    }
    ProgressSink sink = progress_silent();
    PatchRecord record = {row.name.c_str(), row.data.data(), static_cast<uint32_t>(row.data.size()),
                          row.source_size,  row.target_size, row.source_checksum};
    Stream* in = open_bytes(source);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    int result = in && out ? patch_apply(out, in, &record, &sink) : -1;
    uint32_t size = 0;
    const uint8_t* made = out ? mem_stream_buffer(out, &size) : nullptr;
    bool same = result == PATCH_OK && size == target.size() &&
                (size == 0 || std::memcmp(made, target.data(), size) == 0);
    stream_close(out);
    stream_close(in);
    if (!same)
        error = "the delta for " + row.name + " does not rebuild its target (result " +
                std::to_string(result) + ")";
    return same;
}

// Whether the job, given the row and the source member's stream, takes that stream's tokens
// into the encoding of the rebuilt member, and so gets the very stream lzss_encode makes of it:
// both are run here, and the job takes them only for a row where they agree.
bool tokens_reusable(const PayloadRow& row, const Bytes& tokens, const Bytes& target) {
    if (tokens.empty() || target.empty()) return false;
    const PatchRecord record = {
        row.name.c_str(), row.data.data(), static_cast<uint32_t>(row.data.size()),
        row.source_size,  row.target_size, row.source_checksum};
    PatchReuse reuse = {};
    reuse.copies = patch_delta_copies(&record, &reuse.lzss.copy_count);
    reuse.lzss = LzssReuse{.tokens = tokens.data(),
                           .tokens_size = static_cast<uint32_t>(tokens.size()),
                           .source_size = row.source_size,
                           .copies = reuse.copies,
                           .copy_count = reuse.lzss.copy_count};
    const auto size = static_cast<uint32_t>(target.size());
    bool same = reuse.copies && lzss_reuse_covered(&reuse.lzss, size) >= size / 2;
    Bytes streams[2];
    for (int way = 0; same && way < 2; way++) {
        Stream* in = open_bytes(target);
        Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
        const uint32_t read = !in || !out ? 0
                              : way == 0  ? lzss_encode(in, out)
                                          : lzss_encode_reuse(in, out, &reuse.lzss);
        uint32_t made = 0;
        const uint8_t* bytes = out ? mem_stream_buffer(out, &made) : nullptr;
        same = read == size && !stream_error(out) && bytes;
        if (same) streams[way].assign(bytes, bytes + made);
        stream_close(out);
        stream_close(in);
    }
    alloc_free(reuse.copies);
    return same && streams[0] == streams[1];
}

// The deltas of one payload_build and the folder that keeps them (none when dir is empty). A
// delta made anew is kept there only once the whole payload is accepted, so that a refused
// translation adds nothing.
struct DeltaCacheUse {
    std::string dir;
    std::vector<std::pair<std::string, Bytes>> made; // entry name, delta
};

// The row's delta is taken from the cache when it holds one that proves against this source and
// target; otherwise it is made, proven and noted for the cache.
bool make_delta_row(const std::string& name, const Bytes& source, const Bytes& target,
                    DeltaCacheUse& cache, PayloadRow& row, std::string& error) {
    row.name = name;
    row.source_size = static_cast<uint32_t>(source.size());
    row.target_size = static_cast<uint32_t>(target.size());
    row.source_checksum = patch_checksum(source.data(), row.source_size);
    row.output_crc = crc_of(target);
    std::string entry = cache.dir.empty() ? "" : delta_cache_name(source, target), ignored;
    if (!entry.empty() && delta_cache_find(cache.dir, entry, row.data) &&
        row.data.size() <= MAX_FILE_SIZE && prove_delta(row, source, target, ignored))
        return true;
    row.data = delta_encode(source.data(), row.source_size, target.data(), row.target_size);
    if (row.data.size() > MAX_FILE_SIZE) {
        error = "the delta for " + name + " is too large";
        return false;
    }
    if (!prove_delta(row, source, target, error)) return false;
    if (!entry.empty()) cache.made.emplace_back(entry, row.data);
    return true;
}

bool make_embedded_row(const std::string& name, const Bytes& plain, PayloadRow& row,
                       std::string& error) {
    row = {name, {}, 0, static_cast<uint32_t>(plain.size()), 0, crc_of(plain), false};
    Stream* in = open_bytes(plain);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    uint32_t read = in && out ? lzss_encode(in, out) : 0;
    bool lost = out && stream_error(out);
    uint32_t size = 0;
    const uint8_t* stored = out ? mem_stream_buffer(out, &size) : nullptr;
    if (stored) row.data.assign(stored, stored + size);
    stream_close(out);
    stream_close(in);
    if (read != plain.size() || lost || row.data.empty()) {
        error = "cannot compress " + name;
        return false;
    }
    // The installer decodes exactly plain_size bytes; they must be the file.
    Stream* back_in = open_bytes(row.data);
    Stream* back = mem_stream_create(MEM_READ | MEM_WRITE);
    uint32_t made = back_in && back ? lzss_decode(back_in, back, row.target_size) : 0;
    const uint8_t* decoded = back ? mem_stream_buffer(back, &size) : nullptr;
    bool same = made == plain.size() && !stream_error(back) &&
                (made == 0 || (decoded && std::memcmp(decoded, plain.data(), made) == 0));
    stream_close(back);
    stream_close(back_in);
    if (!same) error = "the compressed form of " + name + " does not decode to the file";
    return same;
}

// The size limit of a file or member that the installer rebuilds, in the words of a refusal.
bool within_rebuild_limit(const std::string& what, const Bytes& source, const Bytes& target,
                          std::string& error) {
    uint64_t larger = source.size() > target.size() ? source.size() : target.size();
    if (larger <= GAME_MAX_REBUILT_SIZE) return true;
    error = what + " is too large to rebuild: " + with_commas(larger) + " bytes (" +
            (source.size() >= target.size() ? "original" : "translated") +
            "); the installer, a 32-bit program, holds a rebuilt file several times over in "
            "memory, so one may have at most " +
            with_commas(GAME_MAX_REBUILT_SIZE) + " bytes (128 MiB) before and after translation";
    return false;
}

// Adds a problem to error, which holds one line per problem.
void note(std::string& error, const std::string& problem) {
    if (!error.empty()) error += '\n';
    error += problem;
}

// The installer walks the source archive and writes each member in its place, so the
// translated archive must list the same members in the same order, each name once. Notes every
// difference: a member missing where another one is new is named as a rename.
bool check_member_lists(const std::vector<Member>& from, const std::vector<Member>& to,
                        std::string& error) {
    const std::string in_place = "; the installer rebuilds members in place and cannot ";
    std::map<std::string, size_t> in_from, in_to;
    bool ok = true;
    for (size_t i = 0; i < from.size(); i++)
        if (!in_from.emplace(from[i].name, i).second) {
            note(error, std::string("the original ") + archive_source + " holds member " +
                            name_shown(from[i].name) +
                            " twice; the installer would carry only one of them");
            ok = false;
        }
    for (size_t i = 0; i < to.size(); i++)
        if (!in_to.emplace(to[i].name, i).second) {
            note(error, "the translated archive holds member " + name_shown(to[i].name) +
                            " twice; keep one");
            ok = false;
        }
    if (!ok) return false;
    for (size_t i = 0; i < to.size(); i++) {
        if (in_from.count(to[i].name)) continue;
        ok = false;
        if (i < from.size() && !in_to.count(from[i].name))
            note(error, "the translated archive renames member " + name_shown(from[i].name) +
                            " to " + name_shown(to[i].name) + " (member " + std::to_string(i + 1) +
                            "); the installer finds members by their names: keep the original's");
        else
            note(error, "the translated archive adds member " + name_shown(to[i].name) +
                            ", which the original has not" + in_place + "add one");
    }
    for (size_t i = 0; i < from.size(); i++) {
        if (in_to.count(from[i].name)) continue;
        ok = false;
        if (i >= to.size() || in_from.count(to[i].name))
            note(error, "the translated archive lacks member " + name_shown(from[i].name) +
                            " of the original" + in_place + "remove one");
    }
    if (!ok) return false;
    for (size_t i = 0; i < from.size(); i++)
        if (from[i].name != to[i].name) {
            note(error, "the translated archive moves member " + name_shown(from[i].name) +
                            " (member " + std::to_string(i + 1) + " of the original, member " +
                            std::to_string(in_to[from[i].name] + 1) +
                            " of the translation); the installer keeps every member in its "
                            "place, so keep the original's order");
            return false;
        }
    return true;
}

// Notes every problem of the archive pair in error; the deltas are made only when error holds
// none, from this or an earlier part of the payload.
bool build_archive_rows(const std::string& original_dir, const std::string& translated_path,
                        DeltaCacheUse& cache, Payload& payload, std::string& error) {
    std::vector<Member> from, to;
    std::string problem;
    bool ok = read_archive(original_dir + "/" + archive_source, from, problem);
    if (!ok) note(error, problem);
    if (!read_archive(translated_path, to, problem)) {
        note(error, problem);
        return false;
    }
    if (!ok || !check_member_lists(from, to, error)) return false;
    for (const Member& m : from) {
        ManifestRow row = {m.name, static_cast<uint32_t>(m.content.size()), {}};
        sha256(m.content.data(), m.content.size(), row.sha256);
        payload.manifest.push_back(std::move(row));
    }
    for (size_t i = 0; i < from.size(); i++)
        payload.members.push_back({from[i].name, static_cast<uint32_t>(to[i].content.size()),
                                   crc_of(to[i].content), from[i].stored_crc});
    std::vector<size_t> changed;
    for (size_t i = 0; i < from.size(); i++) {
        if (from[i].content == to[i].content) continue;
        const std::string& name = from[i].name;
        if (const char* why = member_name_problem(name)) {
            note(error, "rebuilt member " + name_shown(name) +
                            " has a name that the installer cannot carry: it " + why);
            ok = false;
        }
        if (to[i].content.empty()) {
            note(error, "the translation leaves member " + name_shown(name) +
                            " empty; the archive cannot hold an empty member that the installer "
                            "rebuilds");
            ok = false;
        }
        if (!within_rebuild_limit("member " + name_shown(name), from[i].content, to[i].content,
                                  problem)) {
            note(error, problem);
            ok = false;
        }
        changed.push_back(i);
    }
    if (changed.size() > GAME_MAX_ARCHIVE_ROWS) {
        note(error, "the translation changes " + std::to_string(changed.size()) +
                        " members of the archive; the installer can rebuild at most " +
                        std::to_string(GAME_MAX_ARCHIVE_ROWS) +
                        " (it keeps a flag for each in a table of that size)");
        ok = false;
    }
    if (!ok || !error.empty()) return false;
    std::sort(changed.begin(), changed.end(), [&](size_t a, size_t b) {
        return std::strcmp(from[a].name.c_str(), from[b].name.c_str()) < 0;
    });
    for (size_t i : changed) {
        PayloadRow row;
        if (!make_delta_row(from[i].name, from[i].content, to[i].content, cache, row, error))
            return false;
        row.token_reuse = tokens_reusable(row, from[i].tokens, to[i].content);
        payload.archive.push_back(std::move(row));
    }
    return true;
}

bool is_file_there(const std::string& path) {
    std::error_code failed;
    return fs::exists(fs::symlink_status(path, failed));
}

// Where the translated form of a game file is: under the name the installer writes, or under
// the game's own name, which is how a translator edits a copy of the game; never both.
bool translated_file(const std::string& translated_dir, const std::string& own,
                     const std::string& written, std::string& path, std::string& error) {
    std::string as_written = translated_dir + "/" + written, as_own = translated_dir + "/" + own;
    bool have_written = is_file_there(as_written), have_own = is_file_there(as_own);
    if (have_written && have_own) {
        error = "the translated folder " + translated_dir + " holds both " + own + " and " +
                written + "; it cannot tell which is the translation: keep only one of them";
        return false;
    }
    if (!have_written && !have_own) {
        error = "the translated folder " + translated_dir + " has neither " + written + " nor " +
                own + ": the translated " + own + " is missing";
        return false;
    }
    path = have_written ? as_written : as_own;
    return true;
}

} // namespace

bool payload_external_name_allowed(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('\0') == std::string::npos;
}

// Why the two folders look given the other way round: the translated one holds the game's own
// names and no font, or the original one holds the font. Empty when they do not.
std::string swapped_signs(const std::string& original_dir, const std::string& translated_dir) {
    bool own_names = false;
    for (const GameFile& file : GAME_FILES)
        if (file.kind == GAME_FILE_REBUILT)
            own_names = own_names || is_file_there(translated_dir + "/" + file.source);
    std::string signs;
    for (const GameFile& file : GAME_FILES) {
        if (file.kind != GAME_FILE_CARRIED) continue;
        const char* name = file.output;
        if (own_names && !is_file_there(translated_dir + "/" + name))
            signs = translated_dir + " holds the game's own names and no " + name;
        if (is_file_there(original_dir + "/" + name))
            signs += (signs.empty() ? "" : " and ") + original_dir + " holds " + name;
    }
    return signs;
}

bool payload_build(const std::string& original_dir, const std::string& translated_dir,
                   Payload& payload, std::string& error, const std::string& delta_cache) {
    payload = {};
    error.clear();
    payload.changes_nothing = true;
    DeltaCacheUse cache = {delta_cache, {}};
    std::string problem;
    // Each part is checked on its own, so that every problem is reported; the rows are made
    // only while none has been found.
    for (const GameFile& file : GAME_FILES) {
        if (file.kind != GAME_FILE_REBUILT) continue;
        const char* name = file.source;
        if (!payload_external_name_allowed(name)) {
            note(error, std::string("external file ") + name +
                            " needs a character before its first \".\"");
            continue;
        }
        char* new_name = patch_output_name(name);
        if (!new_name) {
            error = "out of memory";
            return false;
        }
        std::string written = new_name;
        alloc_free(new_name);
        std::string target_path;
        Bytes source, target;
        bool have_source = read_file(original_dir + "/" + name, source, problem);
        if (!have_source) note(error, problem);
        if (!translated_file(translated_dir, name, written, target_path, problem) ||
            !read_file(target_path, target, problem)) {
            note(error, problem);
            continue;
        }
        if (!have_source) continue;
        if (!within_rebuild_limit(name, source, target, problem)) {
            note(error, problem);
            continue;
        }
        PayloadRow row;
        if (!error.empty()) continue;
        if (!make_delta_row(name, source, target, cache, row, problem)) {
            note(error, problem);
            continue;
        }
        payload.changes_nothing = payload.changes_nothing && source == target;
        payload.translated_files.push_back(target_path);
        payload.external.push_back(std::move(row));
    }
    std::string archive_path;
    if (!translated_file(translated_dir, archive_source, archive_target, archive_path, problem)) {
        note(error, problem);
        if (!read_file_kind(original_dir + "/" + archive_source, problem)) note(error, problem);
    } else if (build_archive_rows(original_dir, archive_path, cache, payload, error))
        payload.translated_files.push_back(archive_path);
    payload.changes_nothing = payload.changes_nothing && payload.archive.empty();
    for (const GameFile& file : GAME_FILES) {
        if (file.kind != GAME_FILE_CARRIED) continue;
        const char* name = file.output;
        Bytes plain;
        PayloadRow row;
        std::string path = translated_dir + "/" + name;
        if (!read_file(path, plain, problem)) {
            note(error, problem);
            continue;
        }
        if (!error.empty()) continue;
        if (!make_embedded_row(name, plain, row, problem)) {
            note(error, problem);
            continue;
        }
        payload.translated_files.push_back(path);
        payload.embedded.push_back(std::move(row));
    }
    std::string signs = error.empty() ? "" : swapped_signs(original_dir, translated_dir);
    if (!signs.empty())
        note(error, "the two folders look swapped: " + signs +
                        "; give the game as shipped first, then its translation");
    if (!error.empty()) return false;
    for (const auto& [entry, delta] : cache.made)
        delta_cache_keep(cache.dir, entry, delta);
    return true;
}

uint64_t payload_total_bytes(const Payload& payload) {
    uint64_t total = 0;
    for (const auto* table : {&payload.external, &payload.archive, &payload.embedded})
        for (const PayloadRow& row : *table)
            total += row.data.size();
    return total;
}
