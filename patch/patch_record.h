// The rows of the built-in payload: a delta patch for one file or member, and a file carried
// whole as an LZSS stream.
#pragma once
#include <cstdint>

struct PatchRecord {
    const char* name;         // member name in the archive, or file name relative to the folder
    const uint8_t* delta;     // the delta stream
    uint32_t delta_size;      // its length, the trailing zero byte included
    uint32_t source_size;     // exact size of the unpatched file
    uint32_t target_size;     // size of the rebuilt file
    uint32_t source_checksum; // patch_checksum of the unpatched file (low 24 bits)
};

struct EmbeddedFile {
    const char* name;     // file to create, relative to the folder
    const uint8_t* data;  // the stored LZSS stream
    uint32_t plain_size;  // size after decoding
    uint32_t stored_size; // length of the stored stream
};

// One member of the original archive, row for row in the order of its entry list (a name may
// stand twice; the position tells the rows apart): what each member of the new archive is
// checked against. Both checksums are output CRC-32s (coding/crc32.h).
struct MemberCheck {
    const char* name;     // the member's name in the archive
    uint32_t plain_size;  // size of its content in the translation
    uint32_t content_crc; // CRC-32 of that content, rebuilt or copied
    uint32_t stored_crc;  // CRC-32 of its stored bytes in the original archive, which is what
                          // a member copied as it is carries into the new one
};
