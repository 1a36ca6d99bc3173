// The archive format's constants and name rules: key rows chosen by the byte sum of a name,
// name field sizes, and built-in keys that are usable and varied.
#include <gtest/gtest.h>

#include <set>

#include "archive/archive_format.h"

namespace {

TEST(ArchiveFormat, KeyRowIsTheNameByteSumModEight) {
    const ScrambleKey* table = archive_member_keys[1];
    struct Case {
        const char* name;
        int row;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", (97 + 98 + 99) % 8},
        {"\xff\xff", (255 + 255) % 8}, // bytes count as unsigned
        {"a", 97 % 8},
        {"i", 97 % 8}, // 'i' is 'a' + 8: the same row
    };
    for (const Case& c : cases)
        EXPECT_EQ(archive_member_key(table, c.name), &table[c.row]) << '"' << c.name << '"';
}

TEST(ArchiveFormat, NameFieldSize) {
    const uint32_t cases[][2] = {{0, 4}, {3, 4}, {4, 8}, {7, 8}, {8, 12}, {11, 12}, {12, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(archive_name_field_size(c[0]), c[1]) << c[0];
    EXPECT_EQ(archive_name_field_size(0xFFFFFFFCu), 0u); // would not fit 32 bits
}

TEST(ArchiveFormat, BuiltInKeysAreUsableAndVaried) {
    std::set<uint32_t> blocks;
    bool finite_limit = false, whole_limit = false;
    for (const auto& table : archive_member_keys) {
        for (const ScrambleKey& key : table) {
            EXPECT_GE(key.block, 1u);
            // The archive scrambles and unscrambles members in place.
            EXPECT_LE(key.block, SCRAMBLE_IN_PLACE_BLOCK);
            EXPECT_GE(key.limit, -1);
            blocks.insert(key.block);
            (key.limit == -1 ? whole_limit : finite_limit) = true;
        }
    }
    EXPECT_GE(blocks.size(), 8u);
    EXPECT_TRUE(finite_limit && whole_limit);
    EXPECT_GE(archive_header_key.block, 1u);
    EXPECT_GE(archive_list_key.block, 1u);
    EXPECT_LE(archive_list_key.block, SCRAMBLE_IN_PLACE_BLOCK);
    // The header's block size scrambles the whole 16-byte header, with no tail left plain.
    const uint32_t b = archive_header_key.block;
    uint32_t r = ARCHIVE_HEADER_SIZE % b;
    EXPECT_TRUE(r == 0 || r >= b / 4);
    EXPECT_EQ(archive_header_key.limit, -1);
}

} // namespace
