// qmarc verify: opens and decodes every member; a member that cannot be opened, decodes short,
// or is hidden behind an earlier member of the same name is a failure.
#include <cstdio>
#include <set>

#include "tools/archive_tool/qmarc.h"
#include "tools/shared/bytes.h"
#include "tools/shared/name_shown.h"

int qmarc_verify(const char* archive, const QmarcOptions& options) {
    OpenArchive a;
    if (!qmarc_open(archive, options.variant, &a)) return QMARC_FAILED;
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(a.dir, &count);
    std::set<std::string> seen;
    Bytes content;
    uint32_t failures = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ArchiveEntry& e = entries[i];
        std::string name = e.name ? e.name : "";
        const char* problem = nullptr;
        if (!seen.insert(name).second)
            problem = "a member of the same name comes first; this one cannot be opened";
        else if (!qmarc_read_member(a, i, &content))
            problem = "cannot be opened";
        else if (content.size() != e.plain_size)
            problem = "decodes short of its plain size";
        if (problem) {
            std::fprintf(stderr, "qmarc: member \"%s\" (offset %u, plain %u, stored %u): %s\n",
                         name_shown(name).c_str(), e.offset, e.plain_size, e.stored_size, problem);
            ++failures;
        }
    }
    qmarc_close(&a);
    std::printf("%u members, %u failed\n", count, failures);
    return failures ? QMARC_FAILED : QMARC_OK;
}
