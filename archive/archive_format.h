// The constants of the archive file format: magic, header addends and scramble keys. They are
// part of the format (every reader and writer must use the same ones), not secrets.
#pragma once
#include <cstdint>

#include "coding/scramble.h"

constexpr uint32_t ARCHIVE_HEADER_SIZE = 16;
extern const uint8_t archive_magic[4]; // "QVX3"

// Added to the header's three fields on writing, subtracted on reading (mod 2^32).
extern const uint32_t archive_list_size_addend;   // plain size of the entry list
extern const uint32_t archive_stored_size_addend; // stored size of the entry list
extern const uint32_t archive_count_addend;       // number of entries

extern const ScrambleKey archive_header_key; // the 16-byte header
extern const ScrambleKey archive_list_key;   // the entry list; limit replaced by its plain size
extern const ScrambleKey archive_member_keys[2][8]; // member data: [variant][name byte sum % 8]

// The key row of a member: the byte sum of its name, mod 8, in the variant's table.
const ScrambleKey* archive_member_key(const ScrambleKey* table, const char* name);

// The format's 32-bit numbers, little-endian.
inline uint32_t archive_get_le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}
inline void archive_put_le32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}
// Size of a name's field in an entry record: (length + 4) rounded down to a multiple of 4.
uint32_t archive_name_field_size(uint32_t name_length);
