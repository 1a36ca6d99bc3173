// The payload's own checksum: a CRC-32 over every delta, stream, name, size and checksum of the
// tables, in table order (never the tables' addresses, which the linker chooses). The payload
// builder seals the tables with it, and the job checks the seal once before it writes anything.
#pragma once
#include <cstdint>

#include "patch/patch_record.h"

// A set of payload tables, the built-in ones or a builder's, with their row counts.
struct PayloadTables {
    const PatchRecord* external;
    const uint32_t* external_crcs;
    uint32_t external_count;
    const PatchRecord* archive;
    const uint32_t* archive_crcs;
    uint32_t archive_count;
    const EmbeddedFile* embedded;
    const uint32_t* embedded_crcs;
    uint32_t embedded_count;
    const MemberCheck* members;
    uint32_t member_count;
    const uint8_t* archive_reuse; // archive_count values
};

// The checksum of tables: the four counts, then for each table in the order external, archive,
// embedded, members, every row's name (with its NUL), its bytes and its numbers (little-endian,
// 32 bits each), each patch or embedded row followed by its output CRC-32; last the archive
// rows' token reuse values.
uint32_t payload_checksum(const PayloadTables* tables);

// The built-in tables (patch/payload/payload.h) with their count words as they stand.
PayloadTables payload_builtin();

// True when the built-in payload is as it was built: every count word equals its copy in
// payload_seal, and payload_checksum of the tables equals the seal's checksum.
bool payload_intact();
