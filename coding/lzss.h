// The LZSS codec of the archive format: flag bit 1 + 8-bit literal, or flag bit 0 + 13-bit
// window position + 4-bit length code (3..18 bytes); position 0 is the end marker. The window
// is an 8192-byte ring, zero at the start, filled from position 1.
#pragma once
#include <cstdint>

#include "stream/stream.h"

constexpr uint32_t LZSS_WINDOW = 8192; // bytes in the window ring
constexpr uint32_t LZSS_MASK = LZSS_WINDOW - 1;

// Both codecs write to out without looking at each write's result: a write that out takes
// short sets out's sticky error, which the caller reads once with stream_error when done.

// Decodes in into out, producing at most size bytes; returns the bytes produced (every byte
// handed to out counts, taken or not). Stops at the end marker or the end of the data. 0 when
// its working state cannot be allocated.
uint32_t lzss_decode(Stream* in, Stream* out, uint32_t size);
// Into a memory stream that stands at the end of its content with room (mem_stream_reserve) for
// size bytes and LZSS_DECODE_SLACK more, the bytes are decoded where they go; what the room holds
// past the bytes produced is left undefined.
constexpr uint32_t LZSS_DECODE_SLACK = 64;
// The bytes of the decoder's working state: the window's history, a stretch decoded into before
// it is handed to out, and the slack past it.
constexpr uint32_t LZSS_DECODE_STATE = LZSS_WINDOW + 2 * LZSS_WINDOW + LZSS_DECODE_SLACK;
// The same with the caller's working state, LZSS_DECODE_STATE bytes that are all zero: nothing
// is allocated, so it can run off the thread that made its blocks. The state is left used.
uint32_t lzss_decode_with(Stream* in, Stream* out, uint32_t size, uint8_t* state);

// Encodes in, read to its end, into out, end marker and padding included; returns the number of
// bytes read from in. 0, with nothing read or written, when its working state cannot be allocated.
uint32_t lzss_encode(Stream* in, Stream* out);
// The bytes of the encoder's working state.
uint32_t lzss_encode_state_bytes();
// The same over a memory stream with the caller's working state (lzss_encode_state_bytes bytes,
// aligned as alloc_new aligns them): nothing is allocated, so it can run off the thread that
// made its blocks. 0, with nothing read or written, when in is no memory stream.
uint32_t lzss_encode_with(Stream* in, Stream* out, void* state);
