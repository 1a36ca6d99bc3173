// The delta encoder: builds the delta patch that turns a source file into a target file, in the
// applier's format (literal runs and copies out of the source and the output produced so far).
// Every delta it returns is well-formed for its source and ends with the marker and a zero byte.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/shared/bytes.h"

// The delta that rebuilds the target_size bytes at target from the source_size bytes at source.
// Either pointer may be null when its size is 0.
Bytes delta_encode(const uint8_t* source, uint32_t source_size, const uint8_t* target,
                   uint32_t target_size);
