// The LZSS encoding of an input made from another one (its source) by copies, taking the
// source's own tokens where they are what the search would find again. The token at a position
// depends only on the bytes within reach behind it, the lookahead, and which window position
// the ring leaves out (position 0): where all of these are the source's at a place shifted by a
// copy (by a multiple of the window, which keeps the ring's positions), and the source's stream
// is this encoder's own, the source's token is the input's. Such stretches are taken from the
// source's stream; the rest is parsed as the serial encoder parses it, and rejoins the source's
// tokens where its parse meets one of their starts. The stream is then lzss_encode's to the bit.
//
// Whether the source's stream is this encoder's own cannot be told from it cheaply: a caller
// reuses only tokens proven beforehand to give lzss_encode's stream (the payload builder runs
// both and records where they agree). On any other source stream the result is still a stream
// of the same length, but not necessarily lzss_encode's, nor one that decodes to the input.
#pragma once
#include <cstdint>

#include "stream/stream.h"

// target[target, target + length) holds the bytes of source[source, source + length).
struct LzssCopy {
    uint32_t target;
    uint32_t source;
    uint32_t length;
};

struct LzssReuse {
    const uint8_t* tokens; // the source's LZSS stream
    uint32_t tokens_size;
    uint32_t source_size;   // the bytes it decodes to
    const LzssCopy* copies; // in ascending order of target, none overlapping another; one that
                            // continues another in both inputs is best given as one with it
    uint32_t copy_count;
};

// As lzss_encode (in must be a memory stream, and the source's stream shorter than 512 MiB;
// otherwise it is lzss_encode itself), taking reuse's tokens wherever the copies allow. 0, with
// nothing written, when its buffers cannot be allocated.
uint32_t lzss_encode_reuse(Stream* in, Stream* out, const LzssReuse* reuse);

// The bytes of an input of size bytes that reuse's copies let the encoding take from the
// source's stream (the stretches long enough to be worth it), for a caller that weighs them:
// where they are few, the threads of lzss_encode_threads do more.
uint32_t lzss_reuse_covered(const LzssReuse* reuse, uint32_t size);
