// The source member's tokens taken into the encoding of the member its delta rebuilds. The
// payload builder runs that encoding and the plain one on the translation and records, row by
// row, whether they give the same stream (archive_token_reuse); the job takes the tokens only
// for such a row, and only from a source member whose stored bytes are the ones the builder
// had (their CRC-32, archive_members), so the stream it writes is the plain encoding's.
#pragma once
#include <cstdint>

#include "coding/lzss_reuse.h"
#include "patch/patch_record.h"

struct PatchReuse {
    LzssReuse lzss;
    uint8_t* tokens;  // owned: the source member's stream
    LzssCopy* copies; // owned
};

// The copies out of the source that record's delta makes, in target order, neighbours that
// continue each other taken as one; *count of them. Null, *count 0, when there are none, the
// delta breaks a rule of its format or memory runs out.
LzssCopy* patch_delta_copies(const PatchRecord* record, uint32_t* count);

// Sets reuse up for the member that record rebuilds from the source member whose stored stream
// tokens is (size bytes, unscrambled, as archive_member_stream gives it; taken over), crc the
// CRC-32 of its bytes as stored, which must be stored_crc. False, with nothing held (tokens
// freed), when it is not, tokens is null, the delta copies nothing, or memory runs out.
bool patch_reuse_open(PatchReuse* reuse, uint8_t* tokens, uint32_t size, uint32_t crc,
                      const PatchRecord* record, uint32_t stored_crc);

// Frees what patch_reuse_open holds; a reuse that it left empty (or zeroed) is fine.
void patch_reuse_close(PatchReuse* reuse);
