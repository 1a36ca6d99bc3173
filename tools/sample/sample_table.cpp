// Record tables (items, skills, enemies): a header, fixed-size records with numbers and a name
// field, then a pool of descriptions that the records point into. The translation rewrites the
// names and descriptions; the numbers stay, the pool offsets follow the new strings.
#include <string>
#include <vector>

#include "tools/sample/sample_content.h"

namespace {

constexpr uint32_t RECORD_SIZE = 48;
constexpr uint32_t NAME_FIELD = 20;

struct Row {
    uint32_t id;
    uint32_t type;
    int32_t stats[6];
    std::string name[2]; // original, translated
    std::string description[2];
};

Bytes encode(const std::vector<Row>& rows, int form) {
    Bytes out;
    for (char c : {'T', 'B', 'L', '1'})
        out.push_back(static_cast<uint8_t>(c));
    put_u32(out, static_cast<uint32_t>(rows.size()));
    put_u32(out, RECORD_SIZE);
    uint32_t pool_at = 16 + static_cast<uint32_t>(rows.size()) * RECORD_SIZE;
    put_u32(out, pool_at);
    std::string pool;
    for (const Row& row : rows) {
        put_u16(out, row.id);
        put_u16(out, row.type);
        for (int32_t stat : row.stats)
            put_u32(out, static_cast<uint32_t>(stat));
        // Cut at an even length, so a double-byte character is never split.
        std::string name = row.name[form].substr(0, NAME_FIELD - 2);
        out.insert(out.end(), name.begin(), name.end());
        out.resize(out.size() + NAME_FIELD - name.size(), 0);
        put_u32(out, static_cast<uint32_t>(pool.size()));
        pool += row.description[form];
        pool += '\0';
    }
    out.insert(out.end(), pool.begin(), pool.end());
    return out;
}

} // namespace

ContentPair make_table(uint64_t seed, uint32_t records, bool translated) {
    Rng rng = rng_derive(seed, 0);
    std::vector<Row> rows(records);
    for (uint32_t i = 0; i < records; i++) {
        Row& row = rows[i];
        row.id = 100 + i;
        row.type = rng_below(rng, 8);
        for (int32_t& stat : row.stats)
            stat = rng_chance(rng, 30) ? 0 : rng_range(rng, -20, 400);
        text_japanese(rng, row.name[0], 1 + rng_below(rng, 2));
        row.name[0].resize(row.name[0].size() - 2); // a name has no closing punctuation
        text_japanese(rng, row.description[0], 4 + rng_below(rng, 12));
        if (translated) {
            text_english(rng, row.name[1], 1 + rng_below(rng, 3));
            while (row.name[1].back() == '.' || row.name[1].back() == '!' ||
                   row.name[1].back() == '?')
                row.name[1].pop_back();
            text_english(rng, row.description[1], 5 + rng_below(rng, 16));
        } else {
            row.name[1] = row.name[0];
            row.description[1] = row.description[0];
        }
    }
    return {encode(rows, 0), encode(rows, 1)};
}
