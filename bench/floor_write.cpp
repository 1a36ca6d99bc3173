// The floor under `qmdelta apply` for the tail of runs (bench/compare_delta_tools.sh tail): the
// least it does for a target that keeps the whole of its source. The source is mapped as
// qmdelta maps it, its checksum is proved over every byte, and it is written to the output
// file stream in one write, as the applier writes the bytes a delta keeps. No delta is read and
// no block is made, so the slowest of many runs against their median is what the machine adds
// to that work.
//   floor_write SOURCE TARGET
#include <cstdio>

#include "patch/patch_apply.h"
#include "stream/file_stream.h"
#include "tools/shared/whole_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor_write SOURCE TARGET\n");
        return 2;
    }
    MappedFile source = {};
    if (whole_file_map(argv[1], UINT32_MAX, &source) != WHOLE_FILE_OK) {
        std::fprintf(stderr, "floor_write: cannot read %s\n", argv[1]);
        return 1;
    }
    // The sum is printed, so that it cannot be left out.
    const uint32_t checksum = patch_checksum(source.data, source.size);
    Stream* out = file_stream_create(argv[2], 0);
    bool ok = out && stream_write(source.data, 1, source.size, out) == source.size;
    ok = out && stream_close(out) == 0 && ok;
    whole_file_unmap(&source);
    if (!ok) {
        std::fprintf(stderr, "floor_write: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%u\n", checksum);
    return 0;
}
