// make_sample_game OUTDIR: writes the sample game into OUTDIR/original and OUTDIR/translated.
#include <cstdio>
#include <string>

#include "tools/sample/sample_game.h"

int main(int argc, char** argv) {
    // An option is no folder name: refuse it rather than write into a folder called "--help".
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: make_sample_game OUTDIR\n");
        return 2;
    }
    std::string error;
    if (!sample_game_write(argv[1], error)) {
        std::fprintf(stderr, "make_sample_game: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
