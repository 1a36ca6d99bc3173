// The delta applier: proves that the source is the one the delta was made from (size and a
// 24-bit checksum), then rebuilds the target from literal runs and copies out of the source and
// the output produced so far. A source that does not match is written through unchanged, and so
// is one whose rebuilt bytes fail their output CRC-32, when the caller gives it.
#pragma once
#include <cstdint>

#include "coding/bit_stream.h"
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

// Rebuilds record's file from source into target (one write at its start; for a file stream, two
// when the delta begins by keeping the source's first bytes where they are: those bytes, straight
// from the source, then the rest). Calls progress's begin and advance, never status. Closes
// neither stream. Any result but PATCH_OK is a failure.
int patch_apply(Stream* target, Stream* source, const PatchRecord* record, ProgressSink* progress);
// The same, and the rebuilt bytes are proven against target_crc, their output CRC-32
// (coding/crc32.h), before anything is written: when they differ the source is written
// through, as for a source that does not match, and the result is PATCH_TARGET_MISMATCH.
int patch_apply_checked(Stream* target, Stream* source, const PatchRecord* record,
                        uint32_t target_crc, ProgressSink* progress);

// patch_apply_checked for a source that the caller gives up (its content is not read again):
// when it is a memory stream with a buffer of its own that has room for the target, and the
// delta begins by keeping at least half of the source where it is, the target is rebuilt in that
// buffer, only the rest of the source copied aside, and the stream is left empty. The results,
// the progress calls and the bytes written are patch_apply_checked's.
int patch_apply_over(Stream* target, Stream* source, const PatchRecord* record, uint32_t target_crc,
                     ProgressSink* progress);
// The most progress calls one application makes: its begin, at most 100 advances while the
// operations run (each comes more than a hundredth of the target past the one before), and the
// advance of a write-through.
constexpr uint32_t PATCH_PROGRESS_CALLS = 104;

// patch_apply_checked in three steps, so that the work between can run on another thread:
// patch_pending_open makes the blocks on the caller's thread; patch_pending_run applies and
// checks, recording the progress calls it would make, on any thread, allocating nothing and
// writing nothing but the pending record and its target; patch_pending_finish, on the
// caller's thread again, makes those calls on the real sink and writes the target stream. A
// block that could not be made fails the application where patch_apply_checked would have
// failed to make it, with its result.
struct PatchPending {
    const PatchRecord* record;
    uint32_t target_crc;
    uint8_t* target;
    Stream* delta;
    BitStream* bits;
    int fault;              // the result for the first block that could not be made, or PATCH_OK
    int result;             // of the run
    const uint8_t* through; // the source bytes a failed run writes through, through_size of them
    uint32_t through_size;
    uint32_t calls;                          // progress calls recorded: begin's, then advances
    uint32_t progress[PATCH_PROGRESS_CALLS]; // begin's total, then each advance's count
};
// Sets up pending for record and its output CRC-32 and makes its blocks.
void patch_pending_open(PatchPending* pending, const PatchRecord* record, uint32_t target_crc);
// Applies the delta to source, a memory stream that stays in place until the finish; any other
// kind of stream gives PATCH_SOURCE_ALLOC.
void patch_pending_run(PatchPending* pending, Stream* source);
// Makes the recorded progress calls on progress and writes the run's bytes to target; returns
// the run's result, as patch_apply_checked's. Lets every block go.
int patch_pending_finish(PatchPending* pending, Stream* target, ProgressSink* progress);
// Lets every block go, without a call or a write: for a run that is not to be used.
void patch_pending_release(PatchPending* pending);
