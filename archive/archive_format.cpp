// The archive format's constants and the two small rules derived from names. The values are
// arbitrary but fixed for good: every archive this system writes or reads depends on them, and
// docs/archive-format.md lists them for tools outside the installer.
#include "archive/archive_format.h"

const uint8_t archive_magic[4] = {'Q', 'V', 'X', '3'};

const uint32_t archive_list_size_addend = 0x6B3D91C5u;
const uint32_t archive_stored_size_addend = 0x2E8F4A17u;
const uint32_t archive_count_addend = 0xC7105E3Bu;

// Block 7 over the 16-byte header: blocks of 7, 7 and 2 bytes, the first two odd.
const ScrambleKey archive_header_key = {.key = 0x3D, .step = 0x1B, .block = 7, .limit = -1};

// The limit is replaced by the list's plain size at every use.
const ScrambleKey archive_list_key = {.key = 0xA7, .step = 0x35, .block = 61, .limit = -1};

// Rows by the byte sum of a member's name, mod 8. Small and large blocks, odd and even, and
// limits that leave the later part of large members as they are.
const ScrambleKey archive_member_keys[2][8] = {
    {
        {.key = 0x5E, .step = 0x17, .block = 13, .limit = -1},
        {.key = 0xC3, .step = 0x2D, .block = 256, .limit = 4096},
        {.key = 0x19, .step = 0x8B, .block = 7, .limit = -1},
        {.key = 0x7A, .step = 0x01, .block = 1024, .limit = -1},
        {.key = 0xE4, .step = 0x63, .block = 32, .limit = 65536},
        {.key = 0x2F, .step = 0xD9, .block = 3, .limit = -1},
        {.key = 0x91, .step = 0x4F, .block = 509, .limit = 1048576},
        {.key = 0x06, .step = 0xB5, .block = 97, .limit = -1},
    },
    {
        {.key = 0xB2, .step = 0x3B, .block = 61, .limit = -1},
        {.key = 0x48, .step = 0xE7, .block = 8, .limit = 16384},
        {.key = 0xD5, .step = 0x11, .block = 509, .limit = -1},
        {.key = 0x6C, .step = 0x9D, .block = 2048, .limit = 262144},
        {.key = 0x03, .step = 0x71, .block = 5, .limit = -1},
        {.key = 0xF9, .step = 0x27, .block = 128, .limit = -1},
        {.key = 0x8E, .step = 0xC5, .block = 33, .limit = 8192},
        {.key = 0x35, .step = 0x5B, .block = 1, .limit = 4096},
    },
};

const ScrambleKey* archive_member_key(const ScrambleKey* table, const char* name) {
    uint32_t sum = 0;
    for (const char* c = name; c && *c; c++)
        sum += static_cast<unsigned char>(*c);
    return &table[sum & 7];
}

// Names long enough to overflow the field size have no field: 0, which no real name gives.
uint32_t archive_name_field_size(uint32_t name_length) {
    uint64_t field = (static_cast<uint64_t>(name_length) + 4) & ~static_cast<uint64_t>(3);
    return field > UINT32_MAX ? 0 : static_cast<uint32_t>(field);
}
