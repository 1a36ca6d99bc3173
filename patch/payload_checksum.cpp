// The payload's own checksum: one CRC-32 over the rows' bytes and numbers in table order, the
// numbers as little-endian bytes so that a 32-bit and a 64-bit build agree with the builder.
#include <cstring>

#include "coding/crc32.h"
#include "patch/payload_seal.h"

namespace {

uint32_t add_number(uint32_t crc, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return crc32_update(crc, bytes, sizeof bytes);
}

uint32_t add_name(uint32_t crc, const char* name) {
    return crc32_update(crc, name, std::strlen(name) + 1);
}

uint32_t add_patches(uint32_t crc, const PatchRecord* rows, const uint32_t* crcs, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const PatchRecord& row = rows[i];
        crc = add_name(crc, row.name);
        crc = crc32_update(crc, row.delta, row.delta_size);
        crc = add_number(crc, row.delta_size);
        crc = add_number(crc, row.source_size);
        crc = add_number(crc, row.target_size);
        crc = add_number(crc, row.source_checksum);
        crc = add_number(crc, crcs[i]);
    }
    return crc;
}

} // namespace

uint32_t payload_checksum(const PayloadTables* t) {
    uint32_t crc = 0;
    crc = add_number(crc, t->external_count);
    crc = add_number(crc, t->archive_count);
    crc = add_number(crc, t->embedded_count);
    crc = add_number(crc, t->member_count);
    crc = add_patches(crc, t->external, t->external_crcs, t->external_count);
    crc = add_patches(crc, t->archive, t->archive_crcs, t->archive_count);
    for (uint32_t i = 0; i < t->embedded_count; ++i) {
        const EmbeddedFile& file = t->embedded[i];
        crc = add_name(crc, file.name);
        crc = crc32_update(crc, file.data, file.stored_size);
        crc = add_number(crc, file.plain_size);
        crc = add_number(crc, file.stored_size);
        crc = add_number(crc, t->embedded_crcs[i]);
    }
    for (uint32_t i = 0; i < t->member_count; ++i) {
        const MemberCheck& member = t->members[i];
        crc = add_name(crc, member.name);
        crc = add_number(crc, member.plain_size);
        crc = add_number(crc, member.content_crc);
        crc = add_number(crc, member.stored_crc);
    }
    for (uint32_t i = 0; i < t->archive_count; ++i)
        crc = add_number(crc, t->archive_reuse[i]);
    return crc;
}
