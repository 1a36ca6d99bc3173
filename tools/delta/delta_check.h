// The well-formedness check of a stored delta: every source copy inside the source, every output
// copy starting inside the output already produced, nothing cut short by the end of the data, and
// the end marker with zero padding and the one trailing zero byte. Reports the output length.
#pragma once
#include <cstddef>
#include <cstdint>

struct DeltaCheck {
    bool ok;              // well-formed and properly ended
    uint32_t target_size; // bytes the delta produces (as far as it was read)
    uint32_t operations;  // literal runs and copies read, the end marker not counted
    const char* error;    // what is wrong; null when ok
    uint64_t bit;         // where the fault was found, in bits from the start
};

// Walks the delta made for a source of source_size bytes.
DeltaCheck delta_check(const uint8_t* delta, size_t delta_size, uint32_t source_size);
