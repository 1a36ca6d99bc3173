// The delta applier: proves that the source is the one the delta was made from (size and a
// 24-bit checksum), then rebuilds the target from literal runs and copies out of the source and
// the output produced so far. A source that does not match is written through unchanged, and so
// is one whose rebuilt bytes fail their output CRC-32, when the caller gives it.
#pragma once
#include <cstdint>

#include "patch/patch_record.h"
#include "patch/progress_sink.h"
#include "stream/stream.h"

enum : int {
    PATCH_OK = 0,              // applied; the rebuilt file written
    PATCH_SOURCE_ALLOC = 1,    // no memory for the source, or the source cannot tell its size
                               // (tell fails after a seek to its end); nothing written
    PATCH_SOURCE_MISMATCH = 2, // size or checksum differ, or the source read short; source written
    PATCH_TARGET_ALLOC = 3,    // no memory for the target; source written
    PATCH_DELTA_OPEN = 4,      // the stream over the delta cannot be made; source written
    PATCH_BITS_OPEN = 5,       // the bit reader cannot be made; source written
    PATCH_TARGET_WRITE = 6,    // the target took fewer bytes than offered
    PATCH_DELTA_INVALID = 7,   // the delta breaks a rule of its format; source written
    PATCH_TARGET_MISMATCH = 8, // the rebuilt bytes fail their output CRC-32; source written
};

// Adler-like sum over the bytes: a += x, b += a (mod 2^32); the checksum is b mod 2^24.
uint32_t patch_checksum(const uint8_t* data, uint32_t size);

// Rebuilds record's file from source into target (one write at its start). Calls progress's
// begin and advance, never status. Closes neither stream. Any result but PATCH_OK is a failure.
int patch_apply(Stream* target, Stream* source, const PatchRecord* record, ProgressSink* progress);
// The same, and the rebuilt bytes are proven against target_crc, their output CRC-32
// (coding/crc32.h), before anything is written: when they differ the source is written
// through, as for a source that does not match, and the result is PATCH_TARGET_MISMATCH.
int patch_apply_checked(Stream* target, Stream* source, const PatchRecord* record,
                        uint32_t target_crc, ProgressSink* progress);
