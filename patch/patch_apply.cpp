// The delta applier. The source is held whole and proven by size and checksum: a memory
// stream's bytes where they are, any other stream's read into a buffer of ours. A read-only
// memory stream over the delta and a bit reader on it are opened as the record's results
// require, but the operations are read in place from the delta's bytes (patch_decode.h);
// the target is built in memory and handed to the target stream in one write (or, to an empty
// memory stream, as its buffer), after a source buffer of ours is given back; a file is given the
// bytes the delta keeps at its start straight from the source, and the rest after. A delta that
// breaks a rule of its format is caught before any byte outside the two buffers is touched, and
// the file is then treated like a source that does not match: the source is written through.
#include "patch/patch_apply.h"

#include <cstring>

#include "coding/bit_reader.h"
#include "coding/bit_stream.h"
#include "coding/crc32.h"
#include "patch/patch_decode.h"
#include "stream/alloc.h"
#include "stream/file_stream.h"
#include "stream/mem_stream.h"

namespace {

// Lets every block work holds go; one not yet made is null.
void patch_release(PatchWork* work) {
    if (work->bits) bits_close(work->bits);
    stream_close(work->delta);
    alloc_free(work->target);
    alloc_free(work->owned_source);
    alloc_free(work->owned_tail);
    alloc_free(work->stretches);
}

// The single write of a failed call: the n source bytes go through unchanged and the bar is
// filled, so the caller's file holds the old content.
[[gnu::cold, gnu::noinline]] int write_through(Stream* target, PatchWork* work, uint32_t n,
                                               const PatchRecord* record, ProgressSink* progress,
                                               int result) {
    stream_write(work->source, 1, n, target);
    progress->advance(progress, record->target_size);
    patch_release(work);
    return result;
}

// How many of the source's first bytes the delta keeps where they are: the length of its first
// operation when that copies from the very start of the source (0 otherwise). Its two numbers
// are read a group and its continuation bit at a time; one too long, or cut short, gives 0 (the
// operations are checked when they run).
[[gnu::noinline]] uint32_t kept_in_place(const PatchRecord* record) {
    BitReader bits = bit_reader_over(record->delta, record->delta + record->delta_size);
    if (bit_reader_take(&bits, 1) != 0) return 0;
    uint32_t numbers[2] = {0, 0}; // the length and the address
    for (uint32_t& number : numbers) {
        for (int groups = 0;; ++groups) {
            const int64_t both = bit_reader_take(&bits, 8);
            if (both < 0 || groups == 5) return 0;
            number = number << 7 | static_cast<uint32_t>(both >> 1);
            if ((both & 1) == 0) break;
        }
    }
    return numbers[1] == 0 ? numbers[0] : 0;
}

// Sets work up to rebuild the target over the source's own buffer, when the source is a memory
// stream that has one with room for the target, and the delta keeps at least half the source
// where it is: the rest of the source is copied aside, and the buffer becomes work's target.
// False, with nothing changed, otherwise or when memory runs out.
[[gnu::noinline]] bool rebuild_over(PatchWork* work, Stream* source, const PatchRecord* record) {
    const uint32_t n = record->source_size;
    const uint32_t kept = kept_in_place(record);
    uint32_t capacity = 0;
    if (kept == 0 || kept > n || kept < n - kept || !mem_stream_owns(source, &capacity) ||
        capacity < record->target_size)
        return false;
    work->owned_tail = static_cast<uint8_t*>(alloc_new(n - kept));
    if (!work->owned_tail) return false;
    std::memcpy(work->owned_tail, work->source + kept, n - kept);
    work->target = mem_stream_give(source);
    work->source = work->target;
    work->tail = work->owned_tail;
    work->kept = kept;
    return true;
}

// The rebuilt target in order, in pieces handed to `piece` with context: the source's first
// base bytes, then the target's buffer between the stretches and the source's bytes in them.
// The pieces' results summed.
using PieceOp = uint32_t (*)(void* context, const uint8_t* bytes, uint32_t size);
uint32_t each_piece(const PatchWork* work, uint32_t target_size, PieceOp piece, void* context) {
    const uint32_t base = work->base;
    uint32_t sum = piece(context, work->source, base);
    uint32_t at = base;
    for (uint32_t i = 0; i < work->stretch_count; ++i) {
        const PatchStretch stretch = work->stretches[i];
        sum += piece(context, work->target + (at - base), stretch.start - at);
        sum += piece(context, work->source + stretch.start, stretch.end - stretch.start);
        at = stretch.end;
    }
    return sum + piece(context, work->target + (at - base), target_size - at);
}

uint32_t crc_piece(void* crc, const uint8_t* bytes, uint32_t size) {
    *static_cast<uint32_t*>(crc) = crc32_update(*static_cast<uint32_t*>(crc), bytes, size);
    return size;
}

uint32_t write_piece(void* stream, const uint8_t* bytes, uint32_t size) {
    return size != 0 ? stream_write(bytes, 1, size, static_cast<Stream*>(stream)) : 0;
}

// A failed rebuilding over the source's buffer puts the source's bytes back before they are
// written through.
void restore_source(PatchWork* work, uint32_t n) {
    if (work->kept != 0) std::memcpy(work->target + work->kept, work->tail, n - work->kept);
}

// The entries: target_crc, when given, is what the rebuilt bytes must come to; over, that the
// source may be rebuilt over (rebuild_over).
int apply(Stream* target, Stream* source, const PatchRecord* record, const uint32_t* target_crc,
          bool over, ProgressSink* progress) {
    PatchWork work = {};
    progress->begin(progress, record->target_size);

    stream_seek(source, 0, 2);
    int32_t told = stream_tell(source);
    if (told < 0) return PATCH_SOURCE_ALLOC;
    auto n = static_cast<uint32_t>(told);
    stream_seek(source, 0, 0);
    MemSpan span = {.next = nullptr, .end = nullptr};
    uint32_t got = 0;
    if (mem_stream_unread(source, &span)) {
        work.source = span.next;
        got = static_cast<uint32_t>(span.end - span.next);
        stream_seek(source, 0, 2); // where reading it whole leaves it
    } else {
        work.owned_source = static_cast<uint8_t*>(alloc_new(n));
        if (!work.owned_source) return PATCH_SOURCE_ALLOC;
        work.source = work.owned_source;
        // A source that delivers less than it claims is not the file the delta was made from;
        // only the bytes it did deliver are checked and written through.
        got = stream_read(work.owned_source, 1, n, source);
    }
    if (got != n || n != record->source_size ||
        patch_checksum(work.source, n) != (record->source_checksum & 0xFFFFFFu))
        return write_through(target, &work, got, record, progress, PATCH_SOURCE_MISMATCH);

    work.tail = work.source;
    if (!(over && rebuild_over(&work, source, record))) {
        // When a delta keeps at least half the file where it is at its start, those bytes go to
        // a file straight from the source: only the rest of the target is made, in fresh memory
        // of its size. (A memory stream takes the target's buffer whole instead, and an archive
        // member is given the file in one write.) Fewer bytes kept would save less than a
        // smaller block can lose: a block's last part short of 2 MiB is made of small pages.
        const uint32_t kept = kept_in_place(record);
        const bool file = target->ops == &file_output_ops || target->ops == &file_stream_ops;
        if (file && kept <= n && kept <= record->target_size && kept >= record->target_size - kept)
            work.base = kept;
        // Where stretches are left unmade, the block's pages there are never touched.
        const size_t size = record->target_size - work.base;
        work.target =
            static_cast<uint8_t*>(work.base != 0 ? alloc_new_sparse(size) : alloc_new(size));
        if (!work.target)
            return write_through(target, &work, n, record, progress, PATCH_TARGET_ALLOC);
    }
    work.delta = mem_stream_open(record->delta, record->delta_size, MEM_READ);
    if (!work.delta) return write_through(target, &work, n, record, progress, PATCH_DELTA_OPEN);
    // Nothing reads this bit stream: it stays only because the results keep PATCH_BITS_OPEN in
    // its place between PATCH_DELTA_OPEN and PATCH_DELTA_INVALID, whose numbers do not move.
    work.bits = bits_open(work.delta);
    if (!work.bits) return write_through(target, &work, n, record, progress, PATCH_BITS_OPEN);

    if (!patch_decode(&work, record, progress)) {
        restore_source(&work, n);
        return write_through(target, &work, n, record, progress, PATCH_DELTA_INVALID);
    }
    // A source of the right size and 24-bit sum can still differ from the one the delta was
    // made for (or the delta can be damaged): the rebuilt bytes are what counts.
    if (target_crc) {
        uint32_t crc = 0;
        each_piece(&work, record->target_size, crc_piece, &crc);
        if (crc != *target_crc) {
            restore_source(&work, n);
            return write_through(target, &work, n, record, progress, PATCH_TARGET_MISMATCH);
        }
    }
    if (work.base != 0) {
        const uint32_t written = each_piece(&work, record->target_size, write_piece, target);
        patch_release(&work);
        return written == record->target_size ? PATCH_OK : PATCH_TARGET_WRITE;
    }

    // Nothing reads the source past this point: handing a buffer of ours back before the write
    // lets the target stream grow into its memory, one copy of the file fewer held at the peak.
    alloc_free(work.owned_source);
    work.owned_source = nullptr;
    // An empty memory stream takes the target buffer itself as its content: the same bytes at
    // its start, without a copy.
    if (mem_stream_take(target, work.target, record->target_size)) {
        work.target = nullptr;
        patch_release(&work);
        return PATCH_OK;
    }
    const uint32_t written = stream_write(work.target, 1, record->target_size, target);
    int result = written == record->target_size ? PATCH_OK : PATCH_TARGET_WRITE;
    patch_release(&work);
    return result;
}

// The sink of a pending run: each call recorded in the pending record, to be made later.
void record_begin(ProgressSink* sink, uint32_t total) {
    auto* pending = static_cast<PatchPending*>(sink->context);
    pending->calls = 0;
    pending->progress[pending->calls++] = total;
}

void record_advance(ProgressSink* sink, uint32_t done) {
    auto* pending = static_cast<PatchPending*>(sink->context);
    if (pending->calls < PATCH_PROGRESS_CALLS) pending->progress[pending->calls++] = done;
}

void record_status(ProgressSink*, const char*) {}

// The run's verdict when it fails: the source's first n bytes go through, and the bar fills.
void fail_through(PatchPending* pending, ProgressSink* sink, const uint8_t* source, uint32_t n,
                  int result) {
    pending->through = source;
    pending->through_size = n;
    sink->advance(sink, pending->record->target_size);
    pending->result = result;
}

} // namespace

void patch_pending_open(PatchPending* pending, const PatchRecord* record, uint32_t target_crc) {
    *pending = PatchPending{};
    pending->record = record;
    pending->target_crc = target_crc;
    // In the order, and with the results, of patch_apply_checked's own.
    pending->fault = PATCH_TARGET_ALLOC;
    pending->target = static_cast<uint8_t*>(alloc_new(record->target_size));
    if (!pending->target) return;
    pending->fault = PATCH_DELTA_OPEN;
    pending->delta = mem_stream_open(record->delta, record->delta_size, MEM_READ);
    if (!pending->delta) return;
    pending->fault = PATCH_BITS_OPEN;
    pending->bits = bits_open(pending->delta);
    if (!pending->bits) return;
    pending->fault = PATCH_OK;
}

void patch_pending_run(PatchPending* pending, Stream* source) {
    const PatchRecord* record = pending->record;
    ProgressSink sink = {.status = record_status,
                         .begin = record_begin,
                         .advance = record_advance,
                         .context = pending};
    sink.begin(&sink, record->target_size);
    pending->result = PATCH_SOURCE_ALLOC;
    MemSpan span = {.next = nullptr, .end = nullptr};
    if (!mem_stream_unread(source, &span)) return;
    stream_seek(source, 0, 2); // where reading it whole leaves it
    const auto n = static_cast<uint32_t>(span.end - span.next);
    if (n != record->source_size ||
        patch_checksum(span.next, n) != (record->source_checksum & 0xFFFFFFu))
        return fail_through(pending, &sink, span.next, n, PATCH_SOURCE_MISMATCH);
    if (pending->fault != PATCH_OK)
        return fail_through(pending, &sink, span.next, n, pending->fault);
    PatchWork work = {.source = span.next,
                      .owned_source = nullptr,
                      .target = pending->target,
                      .delta = pending->delta,
                      .bits = pending->bits,
                      .tail = span.next,
                      .kept = 0,
                      .owned_tail = nullptr};
    if (!patch_decode(&work, record, &sink))
        return fail_through(pending, &sink, span.next, n, PATCH_DELTA_INVALID);
    if (crc32_update(0, pending->target, record->target_size) != pending->target_crc)
        return fail_through(pending, &sink, span.next, n, PATCH_TARGET_MISMATCH);
    pending->result = PATCH_OK;
}

void patch_pending_release(PatchPending* pending) {
    PatchWork work = {.source = nullptr,
                      .owned_source = nullptr,
                      .target = pending->target,
                      .delta = pending->delta,
                      .bits = pending->bits};
    patch_release(&work);
    *pending = PatchPending{};
}

int patch_pending_finish(PatchPending* pending, Stream* target, ProgressSink* progress) {
    for (uint32_t i = 0; i < pending->calls; ++i) {
        if (i == 0)
            progress->begin(progress, pending->progress[0]);
        else
            progress->advance(progress, pending->progress[i]);
    }
    int result = pending->result;
    const uint32_t size = pending->record->target_size;
    if (result == PATCH_OK) {
        // An empty memory stream takes the target buffer itself, as patch_apply hands it.
        if (mem_stream_take(target, pending->target, size))
            pending->target = nullptr;
        else if (stream_write(pending->target, 1, size, target) != size)
            result = PATCH_TARGET_WRITE;
    } else if (pending->through) {
        stream_write(pending->through, 1, pending->through_size, target);
    }
    patch_pending_release(pending);
    return result;
}

int patch_apply(Stream* target, Stream* source, const PatchRecord* record, ProgressSink* progress) {
    return apply(target, source, record, nullptr, false, progress);
}

int patch_apply_checked(Stream* target, Stream* source, const PatchRecord* record,
                        uint32_t target_crc, ProgressSink* progress) {
    return apply(target, source, record, &target_crc, false, progress);
}

int patch_apply_over(Stream* target, Stream* source, const PatchRecord* record, uint32_t target_crc,
                     ProgressSink* progress) {
    return apply(target, source, record, &target_crc, true, progress);
}
