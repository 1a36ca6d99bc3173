// SHA-256 (FIPS 180-4) over bytes fed in pieces: the digest that the payload's manifest holds
// for every member of the original archive and that the console's check compares with.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t SHA256_SIZE = 32;

struct Sha256 {
    uint32_t state[8];
    uint64_t length;   // bytes fed so far
    uint8_t block[64]; // bytes of the block being filled
    uint32_t filled;   // bytes in block
};

void sha256_begin(Sha256* sha);
void sha256_feed(Sha256* sha, const void* data, size_t size);
// Pads the message and writes the 32-byte digest; sha must be begun again before reuse.
void sha256_end(Sha256* sha, uint8_t digest[SHA256_SIZE]);
// The digest of one buffer.
void sha256(const void* data, size_t size, uint8_t digest[SHA256_SIZE]);
