// The built-in payload: three constant tables in read-only data, each with its count word, the
// output CRC-32s of everything the job writes, and the payload's own checksum.
// archive_patches is sorted strictly ascending by name (strcmp order) and holds at most 256 rows.
#pragma once
#include <cstdint>

#include "patch/patch_record.h"

extern const PatchRecord archive_patches[];
extern const uint32_t archive_patch_count;
extern const PatchRecord external_patches[];
extern const uint32_t external_patch_count;
extern const EmbeddedFile embedded_files[];
extern const uint32_t embedded_file_count;

// The output CRC-32s (CRC-32 as zlib computes it, coding/crc32.h) of what the job writes, one
// per row of the table named alike, in its order and counted by its count word: the rebuilt
// executable, the rebuilt member's content, the decoded embedded file. Distinct from a row's
// source_checksum, which proves the file a delta starts from.
extern const uint32_t external_output_crcs[];
extern const uint32_t archive_output_crcs[];
extern const uint32_t embedded_output_crcs[];
// Every member of the original archive in the order of its entry list, with the output CRC-32s
// of its translated content and of its stored bytes.
extern const MemberCheck archive_members[];
extern const uint32_t archive_member_count;
// One per row of archive_patches, in its order: 1 where the rebuilt member may be encoded with
// the source member's tokens (patch/patch_reuse.h), which the builder found to give the plain
// encoding's stream; 0 elsewhere.
extern const uint8_t archive_token_reuse[];

// The payload's own checksum (payload_seal.h), with the row counts it was made over; a count
// word that differs from its copy here is damage, found before any row is walked.
struct PayloadSeal {
    uint32_t external_rows;
    uint32_t archive_rows;
    uint32_t embedded_rows;
    uint32_t member_rows;
    uint32_t checksum;
};
extern const PayloadSeal payload_seal;
