// make_payload ORIGINAL_DIR TRANSLATED_DIR OUTDIR: builds the installer's payload tables from
// the game and its translation, proves every row, and writes them into OUTDIR. Prints what it
// made, one line per file; a translation that the installer could not carry out is refused
// with the reason (exit code 1). make_payload --layout prints the game's files for the kit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "patch/game_layout.h"
#include "patch/patch_job.h"
#include "stream/alloc.h"
#include "tools/payload/payload_build.h"

namespace {

const char usage_text[] =
    "usage: make_payload [--delta-cache DIR] ORIGINAL_DIR TRANSLATED_DIR OUTDIR\n"
    "       make_payload --layout\n"
    "Builds the installer's payload tables from the game's files and their translation, proves\n"
    "every row by applying it, and writes the tables into OUTDIR (made when missing).\n"
    "--delta-cache keeps every delta made in DIR and takes from there those made before (for\n"
    "one build of make_payload: another one may encode differently).\n"
    "--layout prints the game's files, one line each: the file read (\"-\" for one the\n"
    "installer carries), the file a run writes, and how: rebuilt, archive or carried.\n"
    "Exit codes: 0 done, 1 failure (reported on stderr), 2 usage error.\n";

// Summed in 64 bits, as many rows together may pass what 32 bits hold.
uint64_t table_bytes(const std::vector<PayloadRow>& rows) {
    uint64_t total = 0;
    for (const PayloadRow& row : rows)
        total += row.data.size();
    return total;
}

// uint64_t is unsigned long on some platforms and unsigned long long on others; the cast makes it
// match %llu on both.
unsigned long long wide(uint64_t n) { return static_cast<unsigned long long>(n); }

// The lines of --layout, which scripts/make-installer.sh reads instead of naming the files.
void print_layout() {
    for (const GameFile& file : GAME_FILES) {
        const char* how = file.kind == GAME_FILE_REBUILT   ? "rebuilt"
                          : file.kind == GAME_FILE_ARCHIVE ? "archive"
                                                           : "carried";
        // A carried file has no source in the game, so its null pointer is printed as "-", which
        // keeps three fields on each line.
        std::printf("%s %s %s\n", file.source ? file.source : "-", file.output, how);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--layout")) {
        print_layout();
        return 0;
    }
    std::string cache;
    // Six arguments are the program, the option, DIR and the three folders. Dropping two moves
    // ORIGINAL_DIR to argv[1], so the code below sees one form only. An empty DIR is not taken
    // here and ends as a usage error, because argc stays 6.
    if (argc == 6 && !std::strcmp(argv[1], "--delta-cache") && argv[2][0] != '\0') {
        cache = argv[2];
        argc -= 2;
        argv += 2;
    }
    // A leading "-" is refused so that a mistyped option is not used as a folder; a folder with
    // such a name can be given as ./-name.
    if (argc != 4 || argv[1][0] == '-' || argv[2][0] == '-' || argv[3][0] == '-') {
        std::fputs(usage_text, stderr);
        return 2;
    }
    Payload payload;
    std::string error;
    // The || stops at a failed build, so payload_write runs only for a payload that was built and
    // proven whole. Either failure leaves its reason in error.
    if (!payload_build(argv[1], argv[2], payload, error, cache) ||
        !payload_write(payload, argv[3], error)) {
        // One line per problem.
        for (size_t at = 0; at <= error.size();) {
            // find returns npos on the last line, which min cuts to the text's length. For "a\nbc"
            // the first pass prints 0 to 1, the second 2 to 4, and at = 5 then ends the loop.
            size_t end = std::min(error.find('\n', at), error.size());
            std::fprintf(stderr, "make_payload: %.*s\n", static_cast<int>(end - at),
                         error.c_str() + at);
            at = end + 1;
        }
        return 1;
    }
    // payload_build adds these paths in the order external files, archive, carried files. So
    // from[i] belongs to external[i], and the archive's path is at index external.size(); a change
    // of that order would misname the files printed here.
    const std::vector<std::string>& from = payload.translated_files;
    for (size_t i = 0; i < payload.external.size(); i++) {
        const PayloadRow& row = payload.external[i];
        // The name is allocated for the caller and released below with alloc_free; a null result
        // only leaves the column blank.
        char* written = patch_output_name(row.name.c_str());
        std::printf(
            "%-12s -> %-12s %10u -> %10u bytes, delta %llu bytes (translation read from %s)\n",
            row.name.c_str(), written ? written : "", row.source_size, row.target_size,
            wide(row.data.size()), from[i].c_str());
        alloc_free(written);
    }
    // The manifest has a row for each member of the original archive, while the archive table has
    // rows only for those whose content changed. With 10 members and 3 rows, 7 are reported as
    // copied.
    std::printf("%-12s -> %-12s %zu members: %zu rebuilt (deltas %llu bytes), %zu copied "
                "(translation read from %s)\n",
                PATCH_ARCHIVE_SOURCE, PATCH_ARCHIVE_DESTINATION, payload.manifest.size(),
                payload.archive.size(), wide(table_bytes(payload.archive)),
                payload.manifest.size() - payload.archive.size(),
                from[payload.external.size()].c_str());
    for (const PayloadRow& row : payload.embedded)
        std::printf("%-12s    %-12s %10u bytes, carried in %llu bytes\n", row.name.c_str(), "",
                    row.target_size, wide(row.data.size()));
    // Counts the rows' deltas and compressed data, not their names or the manifest's digests.
    std::printf("payload %llu bytes\n", wide(payload_total_bytes(payload)));
    // Only a warning: the tables are already written, and the exit code stays 0.
    if (payload.changes_nothing)
        std::printf("warning: the translation changes none of the game's files; the installer "
                    "only copies them and writes the font\n");
    return 0;
}
