// The applier's inner loop, in a file of its own so that the build can keep it fast while the
// once-per-file rest of the applier (patch_apply.cpp) is compiled for size: what one
// application holds, and the run of a delta's operations into its target.
#pragma once
#include <cstdint>

#include "coding/bit_stream.h"
#include "patch/patch_record.h"
#include "patch/progress_sink.h"
#include "stream/stream.h"

// A stretch of the target, [start, end), that equals the source where it stands.
struct PatchStretch {
    uint32_t start;
    uint32_t end;
};

// Everything one application holds; the applier releases it on every path.
struct PatchWork {
    const uint8_t* source; // the source's bytes: in its memory stream, or owned_source
    uint8_t* owned_source;
    uint8_t* target;
    Stream* delta;
    BitStream* bits;
    // The source's bytes from kept on: source itself (kept 0), or, for a target rebuilt over
    // the source's buffer, whose first kept bytes stay where they are, a copy of them aside.
    const uint8_t* tail;
    uint32_t kept;
    uint8_t* owned_tail;
    // The target's first base bytes, when the delta keeps them where they are in a source that
    // is not rebuilt over: they stay in the source, and target holds the target from base on.
    uint32_t base;
    // With base set, the stretches past it that the delta copies from the source where they
    // stand, in increasing order and none touching the next: target leaves them unmade (its
    // pages there are never written) and they are taken from the source. A stretch that the list
    // has no room for is made in target like any copy.
    PatchStretch* stretches;
    uint32_t stretch_count;
    uint32_t stretch_room;
};

// Runs record's operations, read in place from the memory stream work->delta from where it
// stands, into work->target, calling progress's advance as the target grows. True when the delta
// was well-formed: every copy inside what it may address, every operation whole, and exactly
// target_size bytes made; false as soon as a rule is broken, nothing outside the two buffers
// touched.
bool patch_decode(PatchWork* work, const PatchRecord* record, ProgressSink* progress);
