// qmarc list: one line per member, in the order of the entry list.
#include <cstdio>

#include "tools/archive_tool/qmarc.h"
#include "tools/shared/name_shown.h"

// Prints a heading once the archive is open, then one row per entry straight from the entry list;
// no member is opened or decoded, so a member whose data is damaged is listed like the others.
int qmarc_list(const char* archive, const QmarcOptions& options) {
    OpenArchive a;
    if (!qmarc_open(archive, options.variant, &a)) return QMARC_FAILED;
    uint32_t count = 0;
    const ArchiveEntry* entries = archive_entries(a.dir, &count);
    std::printf("%10s %10s %10s  %s\n", "offset", "plain", "stored", "name");
    for (uint32_t i = 0; i < count; ++i)
        std::printf("%10u %10u %10u  %s\n", entries[i].offset, entries[i].plain_size,
                    entries[i].stored_size,
                    name_shown(entries[i].name ? entries[i].name : "").c_str());
    qmarc_close(&a);
    return QMARC_OK;
}
