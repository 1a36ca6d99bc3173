// qmarc extract: writes members as files directly inside one folder. A member whose name could
// reach another place is refused and nothing is written for it; the others are still extracted
// and the command fails. A member is written only when it has decoded to its full plain size,
// never over a file written earlier in the same run under another name, never over the
// archive being read, and never through a link that stands at its name.
#include <cstdio>
#include <filesystem>
#include <set>

#include "stream/file_stream.h"
#include "stream/file_system.h"
#include "tools/archive_tool/qmarc.h"
#include "tools/shared/bytes.h"
#include "tools/shared/member_name.h"
#include "tools/shared/name_shown.h"

namespace fs = std::filesystem;

namespace {

// The file is created anew (file_stream_create): whatever stood at the name, a link of either
// kind above all, is removed first and never written through; a folder there stays.
bool write_member(const fs::path& path, const Bytes& content) {
    std::string name = path.string();
    Stream* out = file_stream_create(name.c_str(), 0);
    if (!out) {
        std::fprintf(stderr, "qmarc: cannot create %s\n", name_shown(name).c_str());
        return false;
    }
    uint32_t size = static_cast<uint32_t>(content.size());
    bool ok = stream_write(content.data(), 1, size, out) == size;
    ok = stream_close(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "qmarc: cannot write %s\n", name_shown(name).c_str());
        std::remove(name.c_str());
    }
    return ok;
}

// The file written before that path names too, if any.
const fs::path* same_file(const fs::path& path, const std::vector<fs::path>& written) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return nullptr;
    for (const fs::path& earlier : written)
        if (fs::equivalent(path, earlier, ec)) return &earlier;
    return nullptr;
}

} // namespace

int qmarc_extract(const char* archive, const char* folder, const std::vector<std::string>& names,
                  const QmarcOptions& options) {
    OpenArchive a;
    if (!qmarc_open(archive, options.variant, &a)) return QMARC_FAILED;
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(a.dir, &count);

    bool failed = false;
    std::vector<const ArchiveEntry*> chosen;
    if (names.empty()) {
        for (uint32_t i = 0; i < count; ++i)
            chosen.push_back(&entries[i]);
    } else {
        for (const std::string& name : names) {
            const ArchiveEntry* found = archive_lookup(archive_of(a.dir), name.c_str());
            if (!found) {
                std::fprintf(stderr, "qmarc: %s has no member \"%s\"\n", archive,
                             name_shown(name).c_str());
                failed = true;
            } else {
                chosen.push_back(found);
            }
        }
    }

    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) {
        std::fprintf(stderr, "qmarc: cannot create the folder %s\n", folder);
        qmarc_close(&a);
        return QMARC_FAILED;
    }

    std::set<std::string> done;
    std::vector<fs::path> written;
    Bytes content;
    for (const ArchiveEntry* e : chosen) {
        std::string name = e->name ? e->name : "";
        if (const char* problem = member_file_name_problem(name)) {
            std::fprintf(stderr, "qmarc: refusing member \"%s\": %s\n", name_shown(name).c_str(),
                         problem);
            failed = true;
            continue;
        }
        if (!done.insert(name).second) {
            // Only the first of several members of one name can be opened by name.
            std::fprintf(stderr, "qmarc: skipping member \"%s\": name given or stored twice\n",
                         name_shown(name).c_str());
            if (names.empty()) failed = true;
            continue;
        }
        if (!qmarc_read_member(a, uint32_t(e - entries), &content)) {
            std::fprintf(stderr, "qmarc: cannot open member \"%s\"\n", name_shown(name).c_str());
            failed = true;
            continue;
        }
        if (content.size() != e->plain_size) {
            std::fprintf(stderr,
                         "qmarc: member \"%s\" decodes to %zu of its %u bytes; not written\n",
                         name_shown(name).c_str(), content.size(), e->plain_size);
            failed = true;
            continue;
        }
        fs::path path = fs::path(folder) / name;
        if (const fs::path* earlier = same_file(path, written)) {
            // Names that differ only in letter case are one file on Windows; the later member
            // would silently replace the earlier one.
            std::fprintf(
                stderr, "qmarc: refusing member \"%s\": it would overwrite %s, extracted before\n",
                name_shown(name).c_str(), name_shown(earlier->filename().string()).c_str());
            failed = true;
            continue;
        }
        if (file_same(path.string().c_str(), archive)) {
            // The folder holds the archive itself (or a link to it) under this member's name.
            std::fprintf(stderr,
                         "qmarc: refusing member \"%s\": it would replace the archive being read\n",
                         name_shown(name).c_str());
            failed = true;
            continue;
        }
        if (!write_member(path, content))
            failed = true;
        else
            written.push_back(path);
    }
    qmarc_close(&a);
    return failed ? QMARC_FAILED : QMARC_OK;
}
