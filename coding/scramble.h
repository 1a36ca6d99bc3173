// The block scrambler of the archive format: each block's bytes are re-ordered (every second
// byte from the block's end) and XORed with a key stream that advances by a fixed step.
// scramble and unscramble are exact inverses for the same length and key. Pure functions.
#pragma once
#include <cstdint>

struct ScrambleKey {
    uint8_t key;    // key-stream value of the first byte of the first block
    uint8_t step;   // added to the key-stream value from one byte position to the next
    uint32_t block; // block size in bytes; at least 1
    int32_t limit;  // no block begins at or after this byte count; -1 for the whole length
};

// Blocks up to this size may be worked in place.
constexpr uint32_t SCRAMBLE_IN_PLACE_BLOCK = 4096;

// Both write exactly length bytes to out. out is either in itself (work in place, for a key
// whose block is at most SCRAMBLE_IN_PLACE_BLOCK; with a larger block the buffer is left as it
// is) or a buffer that does not overlap in.
void scramble(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key);
void unscramble(const uint8_t* in, uint8_t* out, uint32_t length, const ScrambleKey* key);
