// The LZSS encoding of one input shared out over threads, to the byte the stream lzss_encode
// writes. The input is cut into chunks; each thread parses chunks with the window's history
// before them, on past their ends, and the chunks are spliced where two neighbours' parses
// first share a token start; a stretch where they never do is parsed again on the caller's
// thread until the parse meets a chunk's. Every block is allocated on the caller's thread
// before any thread starts, so a run allocates the same blocks in the same order whatever
// the threads do.
#pragma once
#include <cstdint>

#include "stream/stream.h"

// Chunks in flight hold at most this many bytes besides the serial encoder's state: 33 chunks
// of at most 1 MiB of input, each with its bits (9 a byte at most) and two bitmaps, and a
// parse state per thread.
constexpr uint32_t LZSS_THREADS_BUDGET = 48u << 20;

// Inputs shorter than this are encoded on one thread whatever the threads: two chunks of the
// smallest size.
constexpr uint32_t LZSS_THREADS_SMALLEST = 64u << 10;

// As lzss_encode, with up to threads threads (the caller's among them). Inputs shorter than two
// chunks, a stream that is not a memory stream, or one thread take lzss_encode itself. Buffers
// that cannot be had give 0 with nothing written, as in lzss_encode: a caller counts on every
// failed allocation failing the encoding, not on a slower way round it.
uint32_t lzss_encode_threads(Stream* in, Stream* out, uint32_t threads);

// The same with the chunks given: the first has first bytes, every other chunk bytes (both at
// least 1), the last what is left; for tests, which put the chunks' edges where they choose.
// 0, with nothing written, when its buffers cannot be allocated or in is no memory stream.
uint32_t lzss_encode_chunked(Stream* in, Stream* out, uint32_t threads, uint32_t first,
                             uint32_t chunk);
