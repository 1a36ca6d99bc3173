// The copies are read from the delta as the applier reads its operations: a kind bit, then a
// number, the length, and for a copy a second, the address, each in 7-bit groups with a
// continuation bit; a literal run's bytes follow its length. They are walked twice, once to
// count the copies and once to keep them.
#include "patch/patch_reuse.h"

#include "coding/bit_reader.h"
#include "stream/alloc.h"

namespace {

bool read_number(BitReader* r, uint32_t* value) {
    uint32_t v = 0;
    for (;;) {
        const int64_t group = bit_reader_take(r, 7);
        const int64_t more = bit_reader_take(r, 1);
        if (group < 0 || more < 0 || v > (UINT32_MAX >> 7)) return false;
        v = (v << 7) | static_cast<uint32_t>(group);
        if (more == 0) break;
    }
    *value = v;
    return true;
}

// Walks the delta; copies, when not null, takes the copies out of the source (room for them
// all). Returns how many there are, or -1 when the delta breaks a rule.
int64_t walk_copies(const PatchRecord* record, LzssCopy* copies) {
    BitReader r = bit_reader_over(record->delta, record->delta + record->delta_size);
    uint32_t position = 0;
    int64_t count = 0;
    for (;;) {
        const int64_t kind = bit_reader_take(&r, 1);
        uint32_t length = 0;
        if (kind < 0 || !read_number(&r, &length)) return -1;
        if (kind == 0 && length == 0) return count;
        if (length > record->target_size - position) return -1;
        if (kind == 1) {
            for (uint32_t k = 0; k < length; k++)
                if (bit_reader_take(&r, 8) < 0) return -1;
        } else {
            uint32_t address = 0;
            if (!read_number(&r, &address)) return -1;
            if (address < record->source_size) {
                if (length > record->source_size - address) return -1;
                LzssCopy* last = copies && count > 0 ? &copies[count - 1] : nullptr;
                if (last && last->target + last->length == position &&
                    last->source + last->length == address) {
                    last->length += length;
                } else if (copies) {
                    copies[count++] =
                        LzssCopy{.target = position, .source = address, .length = length};
                } else {
                    count++;
                }
            }
        }
        position += length;
    }
}

} // namespace

LzssCopy* patch_delta_copies(const PatchRecord* record, uint32_t* count) {
    *count = 0;
    const int64_t most = walk_copies(record, nullptr);
    if (most <= 0 || uint64_t(most) > UINT32_MAX / sizeof(LzssCopy)) return nullptr;
    auto* copies = static_cast<LzssCopy*>(alloc_new(size_t(most) * sizeof(LzssCopy)));
    if (!copies) return nullptr;
    const int64_t kept = walk_copies(record, copies);
    if (kept <= 0) {
        alloc_free(copies);
        return nullptr;
    }
    *count = static_cast<uint32_t>(kept);
    return copies;
}

bool patch_reuse_open(PatchReuse* reuse, uint8_t* tokens, uint32_t size, uint32_t crc,
                      const PatchRecord* record, uint32_t stored_crc) {
    *reuse = PatchReuse{};
    if (!tokens || crc != stored_crc) {
        alloc_free(tokens);
        return false;
    }
    uint32_t count = 0;
    LzssCopy* copies = patch_delta_copies(record, &count);
    if (!copies) {
        alloc_free(tokens);
        return false;
    }
    *reuse = PatchReuse{.lzss = LzssReuse{.tokens = tokens,
                                          .tokens_size = size,
                                          .source_size = record->source_size,
                                          .copies = copies,
                                          .copy_count = count},
                        .tokens = tokens,
                        .copies = copies};
    return true;
}

void patch_reuse_close(PatchReuse* reuse) {
    alloc_free(reuse->tokens);
    alloc_free(reuse->copies);
    *reuse = PatchReuse{};
}
