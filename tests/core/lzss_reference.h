// A plain LZSS encoder and decoder over byte vectors, written step by step for clarity and
// nothing else: the tests and the benchmark hold the fast codec to them byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/shared/bytes.h"

// The compressed stream of data, end marker and padding included.
Bytes lzss_reference_encode(const Bytes& data);

// At most size bytes decoded from stream; stops at the end marker or where the data ends.
// *consumed, when given, receives the number of input bytes the bit reader took.
Bytes lzss_reference_decode(const Bytes& stream, uint32_t size, size_t* consumed = nullptr);
