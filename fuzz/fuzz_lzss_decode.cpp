// Arbitrary bytes and sizes into the LZSS decoder, read in place from a memory stream and a byte
// at a time through another kind of stream; both must give what the reference decoder gives,
// taking as many input bytes, and stay inside their buffers.
//
// Longer run (from the fuzz build directory, build/fuzz; the first folder is the one the test
// suite's short run keeps its corpus in):
//   mkdir -p fuzz/corpus-fuzz_lzss_decode && ./fuzz/fuzz_lzss_decode -max_len=70000
//   -max_total_time=600 \
//       fuzz/corpus-fuzz_lzss_decode ../../fuzz/corpus/fuzz_lzss_decode
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coding/lzss.h"
#include "stream/mem_stream.h"
#include "tests/core/lzss_reference.h"
#include "tests/support/forward_stream.h"

namespace {

struct Result {
    std::vector<uint8_t> out;
    uint32_t produced;
    int32_t position;
};

Result run(const uint8_t* data, size_t size, uint32_t limit, bool bytewise) {
    Stream* in = mem_stream_open(data, uint32_t(size), MEM_READ);
    if (bytewise) in = stream_new(&forward_ops, in);
    Stream* out = mem_stream_create(MEM_READ | MEM_WRITE);
    Result r;
    r.produced = lzss_decode(in, out, limit);
    r.position = stream_tell(in);
    uint32_t n = 0;
    uint8_t* bytes = mem_stream_buffer(out, &n);
    if (bytes) r.out.assign(bytes, bytes + n);
    stream_close(in);
    stream_close(out);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    // Two bytes choose the output limit, up to 1 MB: 0, small, or about the whole output.
    uint32_t limit = (uint32_t(data[0]) << 8 | data[1]) * 16u;
    if (data[0] == 0xFF) limit = 1u << 20;
    data += 2;
    size -= 2;
    size_t consumed = 0;
    std::vector<uint8_t> expected =
        lzss_reference_decode(std::vector<uint8_t>(data, data + size), limit, &consumed);
    for (bool bytewise : {false, true}) {
        Result r = run(data, size, limit, bytewise);
        if (r.out != expected || r.produced != expected.size() || r.position != int32_t(consumed))
            std::abort();
    }
    return 0;
}
