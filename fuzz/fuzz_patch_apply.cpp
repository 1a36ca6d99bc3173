// libFuzzer target for the delta applier: arbitrary delta bytes and record fields over a small
// fixed source. patch_apply must never crash or touch memory outside its buffers, and a result
// of PATCH_OK must come with exactly target_size bytes in the target.
//
// Input: byte 0 selects the source length (0..63 bytes of the fixed source), bytes 1-2 the
// target size (little-endian, capped at 64 KiB), byte 3 bit 0 whether the record's size and
// checksum match the source; the rest is the delta.
//
// A longer run, from the build directory (-DQM_FUZZ=ON, clang):
//   mkdir -p corpus-long && ./fuzz/fuzz_patch_apply -max_total_time=600 -jobs=4 -workers=4 \
//       corpus-long ../../fuzz/corpus/fuzz_patch_apply
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "patch/patch_apply.h"
#include "stream/mem_stream.h"

namespace {

const uint8_t fixed_source[64] = "The quick brown fox jumps over the lazy dog, twice: 0123456789.";

// The bar never goes past the total.
void advance(ProgressSink* sink, uint32_t done) {
    if (done > *static_cast<uint32_t*>(sink->context)) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t source_size = data[0] % 64;
    uint32_t target_size = (data[1] | uint32_t{data[2]} << 8) % (64 * 1024 + 1);
    bool matching = data[3] & 1;

    PatchRecord record = {
        .name = "fuzz",
        .delta = data + 4,
        .delta_size = static_cast<uint32_t>(size - 4),
        .source_size = matching ? source_size : source_size + (data[3] >> 1),
        .target_size = target_size,
        .source_checksum = patch_checksum(fixed_source, source_size),
    };
    ProgressSink sink = progress_silent();
    sink.advance = advance;
    sink.context = &target_size;

    Stream* source = mem_stream_open(fixed_source, source_size, MEM_READ);
    Stream* target = mem_stream_create(MEM_READ | MEM_WRITE);
    if (!source || !target) std::abort();
    int result = patch_apply(target, source, &record, &sink);

    uint32_t written = 0;
    mem_stream_buffer(target, &written);
    if (result == PATCH_OK && written != target_size) std::abort();
    if (result != PATCH_OK && result != PATCH_SOURCE_MISMATCH && result != PATCH_DELTA_INVALID)
        std::abort(); // nothing else can fail with memory to spare
    if (result != PATCH_OK && written != source_size) std::abort();
    stream_close(target);
    stream_close(source);
    return 0;
}
