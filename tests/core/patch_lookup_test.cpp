// patch_lookup over a small sorted table of its own: every row is found, names around and
// between the rows are not, and the comparison is exact and unsigned.
#include <gtest/gtest.h>

#include "patch/patch_lookup.h"

namespace {
// Sorted in strcmp order; the last name's first byte is above 0x7f, so a signed comparison
// would put it first and lose it.
PatchRecord row(const char* name) { return PatchRecord{name, nullptr, 0, 0, 0, 0}; }

const PatchRecord rows[] = {
    row("anim01.pak"), row("bgm_title.ogg"), row("font.fnt"),        row("map_03.dat"),
    row("map_10.dat"), row("script.bin"),    row("\xe9v\xe9nement"),
};
constexpr int row_count = sizeof rows / sizeof rows[0];

TEST(PatchLookup, FindsEveryRowAtEverySize) {
    // Every prefix of the table is itself a sorted table: this walks the even and odd sizes
    // whose midpoints land differently.
    for (int count = 1; count <= row_count; ++count)
        for (int row = 0; row < count; ++row)
            EXPECT_EQ(patch_lookup(rows, count, rows[row].name), &rows[row])
                << rows[row].name << " in the first " << count << " rows";
}

TEST(PatchLookup, MissesNamesThatAreNotRows) {
    const struct {
        const char* name;
        const char* why;
    } cases[] = {
        {"aaa", "sorts before the first row"},
        {"\xff", "sorts after the last row"},
        {"map_05.dat", "sorts between two rows"},
        {"Font.fnt", "differs in letter case only"},
        {"font.fntx", "has a trailing character"},
        {"font.fn", "lacks the last character"},
        {"", "is empty"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(patch_lookup(rows, row_count, c.name), nullptr) << c.name << ": " << c.why;
}

TEST(PatchLookup, EmptyTableComparesNothing) {
    // A null table would crash on the first comparison.
    EXPECT_EQ(patch_lookup(nullptr, 0, "font.fnt"), nullptr);
    EXPECT_EQ(patch_lookup(nullptr, -1, "font.fnt"), nullptr);
}
} // namespace
