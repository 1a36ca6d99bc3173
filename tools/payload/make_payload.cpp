// make_payload ORIGINAL_DIR TRANSLATED_DIR OUTDIR: builds the installer's payload tables from
// the game and its translation, proves every row, and writes them into OUTDIR.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/payload/payload_build.h"

namespace {

const char usage_text[] =
    "usage: make_payload ORIGINAL_DIR TRANSLATED_DIR OUTDIR\n"
    "Builds the installer's payload tables from the game's files and their translation, proves\n"
    "every row by applying it, and writes the tables into OUTDIR (made when missing).\n"
    "Exit codes: 0 done, 1 failure (reported on stderr), 2 usage error.\n";

uint64_t table_bytes(const std::vector<PayloadRow>& rows) {
    uint64_t total = 0;
    for (const PayloadRow& row : rows) total += row.data.size();
    return total;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (argc != 4 || argv[1][0] == '-' || argv[2][0] == '-' || argv[3][0] == '-') {
        std::fputs(usage_text, stderr);
        return 2;
    }
    Payload payload;
    std::string error;
    if (!payload_build(argv[1], argv[2], payload, error) || !payload_write(payload, argv[3], error)) {
        std::fprintf(stderr, "make_payload: %s\n", error.c_str());
        return 1;
    }
    std::printf("make_payload: %zu external rows (%llu bytes), %zu archive rows (%llu bytes), %zu embedded files "
                "(%llu bytes); payload %llu bytes\n",
                payload.external.size(), static_cast<unsigned long long>(table_bytes(payload.external)),
                payload.archive.size(), static_cast<unsigned long long>(table_bytes(payload.archive)),
                payload.embedded.size(), static_cast<unsigned long long>(table_bytes(payload.embedded)),
                static_cast<unsigned long long>(payload_total_bytes(payload)));
    return 0;
}
