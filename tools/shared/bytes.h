// The byte buffer of the tools, the benchmarks and the tests: what a file, a member or a delta
// holds while a program works on it whole.
#pragma once
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;
