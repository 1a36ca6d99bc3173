// CRC-32 as zlib computes it (the reflected polynomial 0xEDB88320, all ones in and out): a
// figure made here equals the one that zlib's crc32, a zip listing or gzip give for the same
// bytes. A pure function.
#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-32 of the bytes so far extended by size more at data: start with 0, and feed the
// result back in for the next piece; crc32_update(crc32_update(0, a), b) is the CRC-32 of a
// followed by b. data may be null when size is 0.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);
