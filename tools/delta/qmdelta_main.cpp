// qmdelta: makes a delta patch from two files, or applies one with the installer's own applier.
//   qmdelta encode SOURCE TARGET DELTA
//   qmdelta apply SOURCE DELTA TARGET
// Exit codes: 0 done, 1 failure, 2 usage (an output that is one of the inputs included).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "patch/patch_apply.h"
#include "stream/file_stream.h"
#include "stream/file_system.h"
#include "stream/mem_stream.h"
#include "tools/delta/delta_check.h"
#include "tools/delta/delta_encoder.h"
#include "tools/shared/bytes.h"
#include "tools/shared/whole_file.h"

namespace {

const char usage_text[] =
    "usage: qmdelta encode SOURCE TARGET DELTA\n"
    "       qmdelta apply SOURCE DELTA TARGET\n"
    "\n"
    "encode  writes the delta that rebuilds TARGET from SOURCE, and prints the figures of its\n"
    "        patch record: source size and checksum, target size, delta size.\n"
    "apply   rebuilds TARGET from SOURCE and DELTA with the installer's applier. The target size\n"
    "        is taken from the delta, which is checked against the source size first.\n"
    "\n"
    "The file written (DELTA, TARGET) is never one of the inputs: a command whose output is an\n"
    "input, by another spelling or through a link, is refused with exit status 2.\n";

// An input file's bytes, mapped where the system maps files (whole_file_map): a source of
// megabytes then costs neither fresh memory nor a copy. Given back when they go.
struct Unmap {
    void operator()(MappedFile* file) const { whole_file_unmap(file); }
};
using HeldFile = std::unique_ptr<MappedFile, Unmap>;

bool read_file(const char* path, MappedFile* out) {
    WholeFileResult result = whole_file_map(path, UINT32_MAX, out);
    if (result != WHOLE_FILE_OK)
        std::fprintf(stderr, "qmdelta: %s %s%s\n", path, whole_file_problem(result),
                     result == WHOLE_FILE_TOO_LARGE ? " (4 GiB at most)" : "");
    return result == WHOLE_FILE_OK;
}

// Outputs are created anew (file_stream_create): a link at the name goes, its target stays.
bool write_file(const char* path, const Bytes& bytes) {
    Stream* out = file_stream_create(path, 0);
    if (!out) {
        std::fprintf(stderr, "qmdelta: cannot create %s\n", path);
        return false;
    }
    uint32_t size = static_cast<uint32_t>(bytes.size());
    bool ok = stream_write(bytes.data(), 1, size, out) == size;
    ok = stream_close(out) == 0 && ok;
    if (!ok) std::fprintf(stderr, "qmdelta: cannot write %s\n", path);
    return ok;
}

// An output that is one of the inputs, by another spelling or through a link of either kind,
// would destroy that input: it is refused before anything is read or written.
bool output_is_input(const char* output, const char* first, const char* second) {
    for (const char* input : {first, second}) {
        if (file_same(output, input)) {
            std::fprintf(stderr, "qmdelta: %s is the input %s; refusing to write over it\n", output,
                         input);
            return true;
        }
    }
    return false;
}

int encode(const char* source_path, const char* target_path, const char* delta_path) {
    MappedFile source = {}, target = {};
    HeldFile held_source(&source), held_target(&target);
    if (!read_file(source_path, &source) || !read_file(target_path, &target)) return 1;
    Bytes delta = delta_encode(source.data, source.size, target.data, target.size);
    if (!write_file(delta_path, delta)) return 1;
    std::printf("source_size %u source_checksum %u target_size %u delta_size %zu\n", source.size,
                patch_checksum(source.data, source.size), target.size, delta.size());
    return 0;
}

// The source is mapped and handed to the applier as a memory stream, which it proves and
// copies from in place; the target is built by the applier and written in one piece.
int apply(const char* source_path, const char* delta_path, const char* target_path) {
    MappedFile source = {}, delta = {};
    HeldFile held_source(&source), held_delta(&delta);
    if (!read_file(source_path, &source) || !read_file(delta_path, &delta)) return 1;
    DeltaCheck check = delta_check(delta.data, delta.size, source.size);
    if (!check.ok) {
        std::fprintf(stderr, "qmdelta: %s is no delta for a source of %u bytes: %s at bit %llu\n",
                     delta_path, source.size, check.error,
                     static_cast<unsigned long long>(check.bit));
        return 1;
    }
    PatchRecord record = {
        .name = source_path,
        .delta = delta.data,
        .delta_size = delta.size,
        .source_size = source.size,
        .target_size = check.target_size,
        .source_checksum = patch_checksum(source.data, source.size),
    };
    ProgressSink progress = progress_silent();
    Stream* in = mem_stream_open(source.data, source.size, MEM_READ);
    if (!in) {
        std::fprintf(stderr, "qmdelta: out of memory\n");
        return 1;
    }
    Stream* out = file_stream_create(target_path, 0);
    if (!out) {
        stream_close(in);
        std::fprintf(stderr, "qmdelta: cannot create %s\n", target_path);
        return 1;
    }
    int result = patch_apply(out, in, &record, &progress);
    int closed = stream_close(out);
    stream_close(in);
    if (result != PATCH_OK || closed != 0) {
        std::fprintf(stderr, "qmdelta: applying %s failed (result %d%s)\n", delta_path, result,
                     closed != 0 ? ", target not closed cleanly" : "");
        std::remove(target_path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    bool encoding = argc == 5 && !std::strcmp(argv[1], "encode");
    bool applying = argc == 5 && !std::strcmp(argv[1], "apply");
    // The output is the last argument either way.
    if ((encoding || applying) && output_is_input(argv[4], argv[2], argv[3])) return 2;
    if (encoding) return encode(argv[2], argv[3], argv[4]);
    if (applying) return apply(argv[2], argv[3], argv[4]);
    std::fputs(usage_text, stderr);
    return 2;
}
