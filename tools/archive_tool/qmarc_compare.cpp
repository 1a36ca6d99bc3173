// qmarc compare: whether two archives hold the same members, the same names in the same order
// with the same plain contents, however each was compressed or placed. Prints each difference.
// Members are read by their place in the entry list, so that each of several members of one
// name is compared with its counterpart.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/archive_tool/qmarc.h"
#include "tools/shared/bytes.h"
#include "tools/shared/name_shown.h"

int qmarc_compare(const char* first, const char* second, const QmarcOptions& options) {
    OpenArchive a, b;
    if (!qmarc_open(first, options.variant, &a)) return QMARC_FAILED;
    if (!qmarc_open(second, options.variant, &b)) {
        qmarc_close(&a);
        return QMARC_FAILED;
    }
    uint32_t count_a = 0, count_b = 0;
    const ArchiveEntry* entries_a = archive_entries(a.dir, &count_a);
    const ArchiveEntry* entries_b = archive_entries(b.dir, &count_b);
    uint32_t differences = 0;
    if (count_a != count_b) {
        std::printf("%s has %u members, %s has %u\n", first, count_a, second, count_b);
        ++differences;
    }
    Bytes content_a, content_b;
    for (uint32_t i = 0; i < count_a && i < count_b; ++i) {
        const char* name_a = entries_a[i].name ? entries_a[i].name : "";
        const char* name_b = entries_b[i].name ? entries_b[i].name : "";
        if (std::string(name_a) != name_b) {
            std::printf("member %u: \"%s\" in %s, \"%s\" in %s\n", i + 1,
                        name_shown(name_a).c_str(), first, name_shown(name_b).c_str(), second);
            ++differences;
            continue;
        }
        bool read_a =
            qmarc_read_member(a, i, &content_a) && content_a.size() == entries_a[i].plain_size;
        bool read_b =
            qmarc_read_member(b, i, &content_b) && content_b.size() == entries_b[i].plain_size;
        if (!read_a || !read_b) {
            std::printf("member %u \"%s\": does not decode in %s\n", i + 1,
                        name_shown(name_a).c_str(), read_a ? second : first);
            ++differences;
        } else if (content_a != content_b) {
            std::printf("member %u \"%s\": contents differ (%zu and %zu bytes)\n", i + 1,
                        name_shown(name_a).c_str(), content_a.size(), content_b.size());
            ++differences;
        }
    }
    qmarc_close(&b);
    qmarc_close(&a);
    if (differences == 0)
        std::printf("same members: %u, in the same order, with the same contents\n", count_a);
    return differences ? QMARC_FAILED : QMARC_OK;
}
