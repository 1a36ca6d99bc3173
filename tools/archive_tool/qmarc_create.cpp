// qmarc create: builds an archive from the files directly inside a folder, in byte order of
// their names or in the order that an order file gives. Everything is checked before anything
// is written, and the archive is written beside its final name, in a file of a name of its own
// created exclusively, and renamed into place only when it is complete: a failure never leaves
// a damaged archive behind, and a link planted beside or at the archive's name is never
// written through (the rename replaces a link at the name, not what it points to).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "stream/file_stream.h"
#include "stream/file_system.h"
#include "tools/archive_tool/qmarc.h"
#include "tools/shared/bytes.h"
#include "tools/shared/member_name.h"
#include "tools/shared/name_shown.h"
#include "tools/shared/whole_file.h"

namespace fs = std::filesystem;

namespace {

// The file of the folder behind a member name; null when the folder has none of that name.
const fs::path* file_of(const std::map<std::string, fs::path>& files, const std::string& name) {
    auto found = files.find(name);
    return found != files.end() ? &found->second : nullptr;
}

// The regular files directly inside folder, by name, leaving out the archive being made.
bool scan_folder(const char* folder, const fs::path& archive,
                 std::map<std::string, fs::path>* files) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
        std::fprintf(stderr, "qmarc: cannot read the folder %s\n", folder);
        return false;
    }
    fs::path archive_full = fs::weakly_canonical(archive, ec);
    // Stepped with the error-code form: a range-for's increment throws on a failing read.
    std::error_code step;
    for (; it != fs::directory_iterator(); it.increment(step)) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        if (!entry.is_regular_file(ec)) {
            std::fprintf(stderr, "qmarc: skipping %s: not a file\n", name_shown(name).c_str());
            continue;
        }
        if (fs::weakly_canonical(entry.path(), ec) == archive_full) continue;
        (*files)[name] = entry.path();
    }
    if (step) {
        std::fprintf(stderr, "qmarc: cannot read the folder %s\n", folder);
        return false;
    }
    return true;
}

// The member names in the order file: one per line, a line end of CR LF allowed, empty lines
// skipped. Every name must be a file of the folder, and none may come twice.
bool read_order(const std::string& path, const std::map<std::string, fs::path>& files,
                std::vector<std::string>* names) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qmarc: cannot open the order file %s\n", path.c_str());
        return false;
    }
    bool ok = true;
    std::set<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (!files.count(line)) {
            std::fprintf(stderr, "qmarc: %s names \"%s\", which is no file of the folder\n",
                         path.c_str(), name_shown(line).c_str());
            ok = false;
        } else if (!listed.insert(line).second) {
            std::fprintf(stderr, "qmarc: %s names \"%s\" twice\n", path.c_str(),
                         name_shown(line).c_str());
            ok = false;
        } else {
            names->push_back(line);
        }
    }
    // Files the order leaves out still go in, after the listed ones, so that nothing is lost.
    for (const auto& [name, file] : files)
        if (!listed.count(name)) {
            std::fprintf(stderr, "qmarc: %s is not in %s; added after the listed members\n",
                         name_shown(name).c_str(), path.c_str());
            names->push_back(name);
        }
    return ok;
}

// Creates a file of a name no other file has beside archive, exclusively and without following
// a link: a name planted in advance is passed over, never written through. Its name goes to
// *path; null when no such file could be made.
Stream* create_partial(const char* archive, std::string* path) {
    for (uint32_t attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".partial-%08x-%u",
                      static_cast<uint32_t>(std::time(nullptr)), attempt);
        *path = std::string(archive) + suffix;
        if (FILE* created = file_create_exclusive(path->c_str()))
            return file_output_wrap(created, 0);
        // Only a name taken already is worth another try.
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(*path, ec))) break;
    }
    std::fprintf(stderr, "qmarc: cannot create a file beside %s\n", archive);
    path->clear();
    return nullptr;
}

// Writes the members into file, a new archive file at path, and closes it; false, with the
// reason on stderr.
bool write_archive(Stream* file, const std::string& path, const std::vector<std::string>& names,
                   const std::map<std::string, fs::path>& files, uint32_t variant) {
    Directory* dir = archive_open(file, variant);
    bool ok = dir != nullptr;
    Bytes content;
    for (size_t i = 0; ok && i < names.size(); ++i) {
        const std::string& name = names[i];
        const fs::path* source = file_of(files, name);
        if (!source ||
            whole_file_read(source->string().c_str(), UINT32_MAX / 2, &content) != WHOLE_FILE_OK) {
            std::fprintf(stderr, "qmarc: cannot read %s\n",
                         name_shown(source ? source->string() : name).c_str());
            ok = false;
            break;
        }
        Stream* member = dir_open(dir, name.c_str(), DIR_WRITE | DIR_CREATE | DIR_TRUNCATE);
        uint32_t size = static_cast<uint32_t>(content.size());
        bool written = member && stream_write(content.data(), 1, size, member) == size;
        // Closing the member compresses it and writes it into the archive.
        bool committed = member && stream_close(member) == 0;
        if (!written || !committed) {
            std::fprintf(stderr, "qmarc: cannot store \"%s\" in the archive\n",
                         name_shown(name).c_str());
            ok = false;
        }
    }
    if (dir_close(dir) != 0 && ok) {
        std::fprintf(stderr, "qmarc: cannot write the entry list of %s\n", path.c_str());
        ok = false;
    }
    if (stream_close(file) != 0 && ok) {
        std::fprintf(stderr, "qmarc: cannot close %s\n", path.c_str());
        ok = false;
    }
    return ok;
}

} // namespace

int qmarc_create(const char* archive, const char* folder, const QmarcOptions& options) {
    std::map<std::string, fs::path> files;
    if (!scan_folder(folder, archive, &files)) return QMARC_FAILED;
    std::vector<std::string> names;
    if (!options.order.empty()) {
        if (!read_order(options.order, files, &names)) return QMARC_FAILED;
    } else {
        // The map holds the names in byte order already.
        for (const auto& [name, file] : files)
            names.push_back(name);
    }

    bool ok = true;
    for (const std::string& name : names) {
        std::error_code ec;
        const fs::path* source = file_of(files, name);
        uintmax_t size = source ? fs::file_size(*source, ec) : 0;
        if (const char* problem = member_file_name_problem(name)) {
            std::fprintf(stderr, "qmarc: cannot store \"%s\": %s\n", name_shown(name).c_str(),
                         problem);
            ok = false;
        } else if (!source || ec) {
            std::fprintf(stderr, "qmarc: cannot read %s\n",
                         name_shown(source ? source->string() : name).c_str());
            ok = false;
        } else if (size == 0) {
            // The format cannot hold an empty member: it would be read back with no data.
            std::fprintf(stderr, "qmarc: cannot store \"%s\": an archive member cannot be empty\n",
                         name_shown(name).c_str());
            ok = false;
        } else if (size > UINT32_MAX / 2) {
            std::fprintf(stderr, "qmarc: cannot store \"%s\": too large for an archive\n",
                         name_shown(name).c_str());
            ok = false;
        }
    }
    if (names.empty()) {
        // An archive without members could not be opened again.
        std::fprintf(stderr, "qmarc: %s holds no files to store\n", folder);
        ok = false;
    }
    if (!ok) return QMARC_FAILED;

    std::string partial;
    Stream* file = create_partial(archive, &partial);
    if (!file) return QMARC_FAILED;
    if (!write_archive(file, partial, names, files, options.variant)) {
        std::remove(partial.c_str());
        return QMARC_FAILED;
    }
    std::error_code ec;
    fs::rename(partial, archive, ec);
    if (ec) {
        std::fprintf(stderr, "qmarc: cannot rename %s to %s\n", partial.c_str(), archive);
        std::remove(partial.c_str());
        return QMARC_FAILED;
    }
    return QMARC_OK;
}
