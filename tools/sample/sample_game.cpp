// Writes the sample game's two folders. The original archive is built with the project's
// archive writer, member by member; the translated archive is made from it exactly as the
// installer makes it: the source walked in order, rewritten members created and committed,
// every other member copied in its stored form.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "patch/game_layout.h"
#include "stream/file_stream.h"
#include "tools/sample/sample_game.h"

namespace {

// Fills the two folders in one pass over GAME_FILES: executables are generated as a pair, the
// archive is written and then translated, and the remaining kind of entry becomes the font. The
// translated archive is read from the original on disk, so the original must be finished and
// closed first. Failures come back as false with a message in error; the first one ends the run
// and leaves the files written so far in place.
const uint32_t CREATE_MODE = DIR_WRITE | DIR_CREATE | DIR_TRUNCATE;

bool write_file(const std::string& path, const Bytes& data, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // Buffered data may reach the disk only in fclose, so its result counts as part of the write.
    if (file && std::fclose(file) != 0) ok = false;
    if (!ok) error = "cannot write " + path;
    return ok;
}

// Creates name in archive with the given content and commits it.
bool put_member(Directory* archive, const std::string& name, const Bytes& content) {
    Stream* member = dir_open(archive, name.c_str(), CREATE_MODE);
    if (!member) return false;
    uint32_t size = static_cast<uint32_t>(content.size());
    bool ok = stream_write(content.data(), 1, size, member) == size;
    // The close stands first in the condition so that the member is closed even after a short
    // write.
    return stream_close(member) == 0 && ok;
}

// Generates each member just before writing it, so only one member's content is held at a time.
// The first failure stops the loop, but both closes still run.
bool write_original_archive(const std::string& path, const std::vector<MemberPlan>& plan,
                            std::string& error) {
    Stream* file = file_stream_open(path.c_str(), "w+b");
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    Directory* archive = archive_open(file, GAME_ARCHIVE_VARIANT);
    bool ok = archive != nullptr;
    for (size_t i = 0; ok && i < plan.size(); i++) {
        ok = put_member(archive, plan[i].name, sample_member(plan[i]).original);
        if (!ok) error = "cannot write member " + plan[i].name + " into " + path;
    }
    // The archive is closed before the stream it was opened on. Testing ok keeps an earlier, more
    // precise message from being replaced.
    if (dir_close(archive) != 0 && ok) {
        ok = false;
        error = "cannot finish " + path;
    }
    if (stream_close(file) != 0 && ok) {
        ok = false;
        error = "cannot close " + path;
    }
    if (!archive) error = "cannot start an archive in " + path;
    return ok;
}

bool write_translated_archive(const std::string& from, const std::string& to,
                              const std::vector<MemberPlan>& plan, std::string& error) {
    // Holds only the rewritten members, so a lookup that finds nothing means copying. The pointers
    // lead into plan, which must stay unchanged while the map is used.
    std::map<std::string, const MemberPlan*> changed;
    for (const MemberPlan& m : plan)
        if (m.changed) changed[m.name] = &m;

    Stream* source_file = file_stream_open(from.c_str(), "rb");
    // Each step is tried only if the one before it succeeded, so a source that cannot be opened
    // leaves the destination file uncreated.
    Directory* source = source_file ? archive_open(source_file, GAME_ARCHIVE_VARIANT) : nullptr;
    Stream* dest_file = source ? file_stream_open(to.c_str(), "w+b") : nullptr;
    Directory* dest = dest_file ? archive_open(dest_file, GAME_ARCHIVE_VARIANT) : nullptr;
    bool ok = dest != nullptr;
    if (!ok) error = "cannot open " + from + " or start " + to;
    while (ok) {
        const char* name = dir_read(source);
        if (!name) break;
        // The comparison is exact, so a member whose name differs from a rewritten one only in
        // letter case is still copied.
        auto row = changed.find(name);
        if (row == changed.end()) {
            ok = dir_copy(source, dest, name, name) == 0;
        } else {
            ok = put_member(dest, name, sample_member(*row->second).translated);
        }
        if (!ok) error = std::string("cannot carry member ") + name + " into " + to;
    }
    // The destination is finished first and its results count. The source was only read, so the
    // results of closing it are not checked.
    if (dir_close(dest) != 0 && ok) {
        ok = false;
        error = "cannot finish " + to;
    }
    if (stream_close(dest_file) != 0 && ok) {
        ok = false;
        error = "cannot close " + to;
    }
    dir_close(source);
    stream_close(source_file);
    return ok;
}

} // namespace

bool sample_game_write(const std::string& folder, std::string& error) {
    namespace fs = std::filesystem;
    const std::string original = folder + "/original";
    const std::string translated = folder + "/translated";
    std::error_code failed;
    for (const std::string& dir : {original, translated}) {
        // A folder that does not exist is no error for remove_all, so a first run passes here.
        // create_directories also makes the parent folder when needed.
        fs::remove_all(dir, failed);
        if (!failed) fs::create_directories(dir, failed);
        if (failed) {
            error = "cannot create " + dir + ": " + failed.message();
            return false;
        }
    }

    // The rebuilt files of GAME_FILES, in order: the configuration tool, whose translated
    // strings need another file block, and the main program, whose fit the space it had.
    const struct {
        // The first two numbers of a shape are the file sizes of the original and the translation:
        // the first program grows by 512 bytes from 83968 to 84480, the second stays at 752640.
        uint64_t seed;
        ExeShape shape;
    } executables[] = {
        {0x7E11E5ull, {83968, 84480, 45056, 8192, 12288, 0x3A1F2C40, 15, 16}},
        {0x0E7E2ull, {752640, 752640, 557056, 69632, 20480, 0x3A20D918, 2, 24}},
    };
    const std::vector<MemberPlan> plan = sample_plan();
    size_t rebuilt = 0;
    for (const GameFile& file : GAME_FILES) {
        // An entry may have no source name; the empty text keeps a null pointer out of the string.
        // The font branch does not use from.
        const std::string from = original + "/" + (file.source ? file.source : "");
        const std::string to = translated + "/" + file.output;
        bool ok = false;
        if (file.kind == GAME_FILE_REBUILT) {
            // The table is matched to GAME_FILES by position alone, so a further rebuilt entry
            // stops here instead of reading past its end.
            if (rebuilt == std::size(executables)) {
                error = std::string("the sample game has no content for ") + file.source;
                return false;
            }
            ContentPair exe =
                make_executable(executables[rebuilt].seed, executables[rebuilt].shape);
            rebuilt++;
            ok = write_file(from, exe.original, error) && write_file(to, exe.translated, error);
        } else if (file.kind == GAME_FILE_ARCHIVE) {
            ok = write_original_archive(from, plan, error) &&
                 write_translated_archive(from, to, plan, error);
        } else {
            ok = write_file(to, make_font(0x7A4215Cull, 75020), error);
        }
        if (!ok) return false;
    }
    return true;
}
