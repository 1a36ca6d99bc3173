// make_sample_game OUTDIR: writes the sample game into OUTDIR/original and OUTDIR/translated.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sample/sample_game.h"

namespace {

const char usage_text[] =
    "usage: make_sample_game OUTDIR\n"
    "Writes the sample game into OUTDIR/original and its translation into OUTDIR/translated.\n"
    "Exit codes: 0 done, 1 failure (reported on stderr), 2 usage error.\n";

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    // Any other option is no folder name: refuse it rather than write into a folder named so.
    if (argc != 2 || argv[1][0] == '-') {
        std::fputs(usage_text, stderr);
        return 2;
    }
    std::string error;
    if (!sample_game_write(argv[1], error)) {
        std::fprintf(stderr, "make_sample_game: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
