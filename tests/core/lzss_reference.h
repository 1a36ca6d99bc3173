// A plain LZSS encoder and decoder over byte vectors, written step by step for clarity and
// nothing else: the tests and the benchmark hold the fast codec to them byte for byte.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The compressed stream of data, end marker and padding included.
std::vector<uint8_t> lzss_reference_encode(const std::vector<uint8_t>& data);

// At most size bytes decoded from stream; stops at the end marker or where the data ends.
// *consumed, when given, receives the number of input bytes the bit reader took.
std::vector<uint8_t> lzss_reference_decode(const std::vector<uint8_t>& stream, uint32_t size,
                                           size_t* consumed = nullptr);
