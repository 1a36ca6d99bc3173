// Arbitrary input through the LZSS encoder: the stream must be the reference encoder's to the
// byte, read in place or a byte at a time, and must decode to the input again.
//
// Longer run (from the fuzz build directory, build/fuzz; the first folder is the one the test
// suite's short run keeps its corpus in):
//   mkdir -p fuzz/corpus-fuzz_lzss_roundtrip && ./fuzz/fuzz_lzss_roundtrip -max_len=70000
//   -max_total_time=600 \
//       fuzz/corpus-fuzz_lzss_roundtrip ../../fuzz/corpus/fuzz_lzss_roundtrip
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coding/lzss.h"
#include "stream/mem_stream.h"
#include "tests/core/lzss_reference.h"
#include "tests/support/forward_stream.h"

namespace {

std::vector<uint8_t> contents(Stream* stream) {
    uint32_t n = 0;
    uint8_t* bytes = mem_stream_buffer(stream, &n);
    return bytes ? std::vector<uint8_t>(bytes, bytes + n) : std::vector<uint8_t>{};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reference walks whole chains; keep its inputs small enough to stay quick.
    if (size > (1u << 17)) return 0;
    std::vector<uint8_t> plain(data, data + size);
    std::vector<uint8_t> expected = lzss_reference_encode(plain);
    for (bool bytewise : {false, true}) {
        Stream* in = mem_stream_open(data, uint32_t(size), MEM_READ);
        if (bytewise) in = stream_new(&forward_ops, in);
        Stream* coded = mem_stream_create(MEM_READ | MEM_WRITE);
        uint32_t read = lzss_encode(in, coded);
        if (read != size || stream_tell(in) != int32_t(size) || contents(coded) != expected)
            std::abort();
        stream_close(in);

        Stream* back = mem_stream_create(MEM_READ | MEM_WRITE);
        stream_seek(coded, 0, 0);
        if (lzss_decode(coded, back, uint32_t(size)) != size || contents(back) != plain)
            std::abort();
        stream_close(coded);
        stream_close(back);
    }
    return 0;
}
