// CRC-32: the check value every CRC-32 catalogue gives, pieces that add up to the whole, and,
// where zlib is at hand (the native build), the same figure as zlib's crc32 for every length
// and starting offset of a buffer, so that the sixteen-byte steps and the tail meet right.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coding/crc32.h"

#if defined(QM_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x12345678;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    return bytes;
}

TEST(Crc32, KnownValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"123456789", 0xCBF43926u}, // the catalogues' check value
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(crc32_update(0, c.text, std::char_traits<char>::length(c.text)), c.crc) << c.text;
    EXPECT_EQ(crc32_update(0, nullptr, 0), 0u);
    // Long enough for the 64-byte folds (and zlib's figures, where no zlib is linked), with a
    // tail of whole 16-byte blocks and one of single bytes.
    const std::string as(1000, 'a');
    EXPECT_EQ(crc32_update(0, as.data(), as.size()), 0x9A38DA03u);
    std::string counting;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            counting += static_cast<char>(b);
    EXPECT_EQ(crc32_update(0, counting.data(), counting.size()), 0xB0C0DF2Au);
    counting += "xyz";
    EXPECT_EQ(crc32_update(0, counting.data(), counting.size()), 0x43906281u);
}

TEST(Crc32, PiecesAddUpToTheWhole) {
    std::vector<uint8_t> bytes = pattern(1000);
    uint32_t whole = crc32_update(0, bytes.data(), bytes.size());
    for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{500},
                       size_t{999}, size_t{1000}}) {
        uint32_t first = crc32_update(0, bytes.data(), cut);
        EXPECT_EQ(crc32_update(first, bytes.data() + cut, bytes.size() - cut), whole) << cut;
    }
}

#if defined(QM_HAVE_ZLIB)
TEST(Crc32, SameAsZlib) {
    std::vector<uint8_t> bytes = pattern(1 << 20);
    // Past 64 bytes the wide path takes the whole 16-byte blocks and the table the rest.
    for (size_t start = 0; start < 8; ++start)
        for (size_t size = 0; size <= 300; ++size)
            ASSERT_EQ(crc32_update(0, bytes.data() + start, size),
                      ::crc32(0, bytes.data() + start, static_cast<uInt>(size)))
                << "start " << start << ", size " << size;
    EXPECT_EQ(crc32_update(0, bytes.data(), bytes.size()),
              ::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    // Fed from an earlier figure, as zlib is.
    EXPECT_EQ(crc32_update(0xDEADBEEFu, bytes.data(), 4096),
              ::crc32(0xDEADBEEFu, bytes.data(), 4096));
}
#endif

} // namespace
