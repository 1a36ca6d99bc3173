// Arbitrary input through the LZSS encoder shared out over threads: the stream must be the
// serial encoder's to the byte. The first five bytes choose the split (the threads, the first
// chunk's length, anything up to 64 KiB, and every other's, at least 2 KiB so that a run
// stays quick); the rest, at most 32 KiB, is encoded.
//
// Longer run (from the fuzz build directory, build/fuzz):
//   mkdir -p fuzz/corpus-fuzz_lzss_threads && ./fuzz/fuzz_lzss_threads -max_len=32768 \
//       -max_total_time=600 fuzz/corpus-fuzz_lzss_threads ../../fuzz/corpus/fuzz_lzss_threads
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coding/lzss.h"
#include "coding/lzss_threads.h"
#include "stream/mem_stream.h"

namespace {

std::vector<uint8_t> encoded(const uint8_t* data, size_t size, uint32_t threads, uint32_t first,
                             uint32_t chunk) {
    Stream* in = mem_stream_open(data, uint32_t(size), MEM_READ);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    uint32_t read =
        threads == 0 ? lzss_encode(in, out) : lzss_encode_chunked(in, out, threads, first, chunk);
    if (read != size || stream_tell(in) != int32_t(size)) std::abort();
    uint32_t n = 0;
    uint8_t* bytes = mem_stream_buffer(out, &n);
    std::vector<uint8_t> coded =
        bytes ? std::vector<uint8_t>(bytes, bytes + n) : std::vector<uint8_t>{};
    stream_close(in);
    stream_close(out);
    return coded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 15)) return 0;
    const uint32_t threads = 1 + data[0] % 8;
    const uint32_t first = 1 + (uint32_t(data[1]) << 8 | data[2]);
    const uint32_t chunk = 2048 + (uint32_t(data[3]) << 8 | data[4]) % 8192;
    data += 5;
    size -= 5;
    if (encoded(data, size, threads, first, chunk) != encoded(data, size, 0, 0, 0)) std::abort();
    return 0;
}
