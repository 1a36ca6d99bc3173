// CRC-32, sixteen bytes at a time ("slicing by 16"): table k holds the CRC of a byte followed by
// k zero bytes, so sixteen table look-ups fold in four 32-bit words at once. The words are
// assembled byte by byte, which is the same on either byte order and compiles to one load on
// x86. The 16 KiB of tables are made when the program starts (no call happens before then), so
// that they take no room in the installer's file.
#include "coding/crc32.h"

#include <array>

namespace {

constexpr size_t SLICES = 16;
using Tables = std::array<std::array<uint32_t, 256>, SLICES>;

// Kept out of line so that the compiler leaves the tables to start-up rather than the file.
[[gnu::noinline]] Tables make_tables() {
    Tables t;
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (size_t k = 1; k < SLICES; ++k)
            t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
    return t;
}

const Tables tables = make_tables();

inline uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The four bytes of word through tables base + 3 down to base.
inline uint32_t fold(uint32_t word, size_t base) {
    return tables[base + 3][word & 0xFF] ^ tables[base + 2][(word >> 8) & 0xFF] ^
           tables[base + 1][(word >> 16) & 0xFF] ^ tables[base][word >> 24];
}

} // namespace

uint32_t crc32_update(uint32_t crc, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    for (; size >= 16; size -= 16, p += 16)
        c = fold(le32(p) ^ c, 12) ^ fold(le32(p + 4), 8) ^ fold(le32(p + 8), 4) ^
            fold(le32(p + 12), 0);
    for (; size > 0; --size, ++p)
        c = tables[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}
