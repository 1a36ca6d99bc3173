// The run of a delta's operations: literal runs taken straight from the delta's bytes, copies
// out of the source and out of the target made so far. Each operation's rules are checked before
// it moves a byte, so a delta that breaks one stops the run before any byte outside the source
// and the target is touched.
#include "patch/patch_decode.h"

#include <cstring>

#include "coding/bit_reader.h"
#include "stream/alloc.h"
#include "stream/mem_stream.h"

namespace {

// A number of the delta: 7-bit groups, each followed by a continuation bit. The same reading
// as bits_get_varint, except that a group cut short by the end of the data is reported (false)
// rather than folded into an all-ones value that a real number could also have.
[[gnu::always_inline]] inline bool read_number(BitReader* r, uint32_t* value) {
    uint32_t v = 0;
    for (;;) {
        // A group and its continuation bit at once while 8 bits are at hand.
        if (bit_reader_ready(r, 8)) {
            uint32_t both = bit_reader_take_ready(r, 8);
            v = (v << 7) | (both >> 1);
            if ((both & 1) == 0) break;
            continue;
        }
        int64_t group = bit_reader_take(r, 7);
        int64_t more = bit_reader_take(r, 1);
        if (group < 0 || more < 0) return false;
        v = (v << 7) | static_cast<uint32_t>(group);
        if (more == 0) break;
    }
    *value = v;
    return true;
}

constexpr uint32_t SHORT = 16;

// Adds [start, start + length) to work's stretches, joining it to the last one when they touch;
// false, nothing changed, when the list cannot grow.
[[gnu::noinline]] bool keep_stretch(PatchWork* work, uint32_t start, uint32_t length) {
    if (work->stretch_count != 0 && work->stretches[work->stretch_count - 1].end == start) {
        work->stretches[work->stretch_count - 1].end = start + length;
        return true;
    }
    if (work->stretch_count == work->stretch_room) {
        if (work->stretch_room > (UINT32_MAX >> 5)) return false;
        const uint32_t room = work->stretch_room != 0 ? work->stretch_room * 2 : 64;
        void* grown = alloc_resize(work->stretches, size_t{room} * sizeof(PatchStretch));
        if (!grown) return false;
        work->stretches = static_cast<PatchStretch*>(grown);
        work->stretch_room = room;
    }
    work->stretches[work->stretch_count++] = {.start = start, .end = start + length};
    return true;
}

// An output copy of left bytes from target position from to `to`, distance back, that reaches
// into bytes left in the source (before base, or in a stretch): those come from the source, the
// others from the target's buffer, in increasing order and in pieces no longer than the distance
// back, so that a copy reaching into the bytes it makes repeats them.
[[gnu::noinline]] void copy_past_stretches(const PatchWork* work, uint8_t* to, uint32_t from,
                                           uint32_t left, uint32_t distance) {
    const PatchStretch* stretch = work->stretches;
    const PatchStretch* const last = work->stretches + work->stretch_count;
    // The first stretch that ends past from.
    for (uint32_t count = work->stretch_count; count > 0;) {
        const uint32_t half = count / 2;
        if (stretch[half].end <= from) {
            stretch += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    while (left > 0) {
        uint32_t piece = 0;
        if (from < work->base || (stretch != last && stretch->start <= from)) {
            const uint32_t end = from < work->base ? work->base : stretch->end;
            piece = left < end - from ? left : end - from;
            std::memcpy(to, work->source + from, piece);
        } else {
            piece = left < distance ? left : distance;
            if (stretch != last && stretch->start - from < piece) piece = stretch->start - from;
            std::memcpy(to, work->target + (from - work->base), piece);
        }
        to += piece;
        from += piece;
        left -= piece;
        if (stretch != last && from >= stretch->end) ++stretch;
    }
}

} // namespace

bool patch_decode(PatchWork* work, const PatchRecord* record, ProgressSink* progress) {
    const uint32_t source_size = record->source_size;
    const uint32_t target_size = record->target_size;
    const uint32_t step = target_size / 100;
    const uint32_t base = work->base;
    uint8_t* out = work->target; // the target's byte at position p is out[p - base]
    uint32_t position = 0;
    uint32_t threshold = 0;
    // The operations are taken straight from the delta's bytes, from where the memory stream
    // over them stands, rather than one stream call per byte; the reader just opened on that
    // stream holds no bits yet.
    MemSpan span = {.next = nullptr, .end = nullptr};
    mem_stream_unread(work->delta, &span);
    BitReader bits = bit_reader_over(span.next, span.end);
    for (;;) {
        // The kind bit and a whole group of the length after it, while they are at hand.
        int64_t kind = bit_reader_ready(&bits, 9) ? int64_t{bit_reader_take_ready(&bits, 1)}
                                                  : bit_reader_take(&bits, 1);
        if (kind < 0) break; // the data ends where an operation would begin
        uint32_t length = 0;
        if (!read_number(&bits, &length)) return false;
        if (kind == 0 && length == 0) break; // end marker
        if (length > target_size - position) return false;
        // Only the first operation can stand before base (it is checked below).
        uint8_t* to = position >= base ? out + (position - base) : out;
        if (kind == 1) {
            if (position < base || !bit_reader_bytes(&bits, to, length)) return false;
        } else {
            uint32_t address = 0;
            if (!read_number(&bits, &address)) return false;
            // Most copies are short: with room in both buffers, SHORT bytes are moved at once,
            // the ones past the copy being target bytes that are made later anyway.
            const bool room = length <= SHORT && target_size - position >= SHORT;
            if (address < source_size) {
                if (length > source_size - address) return false;
                // The source's bytes at address lie whole in one place for `whole` bytes: past
                // kept in the tail, before it where they are in the target's buffer.
                const uint32_t kept = work->kept;
                const uint8_t* from =
                    address >= kept ? work->tail + (address - kept) : out + address;
                const uint32_t whole = address >= kept ? source_size - address : kept - address;
                if (position < base) {
                    // The first operation, whose bytes stay in the source.
                    if (address != 0 || length != base) return false;
                } else if ((base != 0 && address == position &&
                            keep_stretch(work, position, length)) ||
                           from == to) {
                    // Bytes kept where they are stay: in the source as a stretch, or in the
                    // target's buffer when it is the source's.
                } else if (length > whole) {
                    std::memcpy(to, from, whole);
                    std::memcpy(to + whole, work->tail, length - whole);
                } else if (room && whole >= SHORT) {
                    std::memcpy(to, from, SHORT);
                } else {
                    std::memcpy(to, from, length);
                }
            } else {
                uint32_t from = address - source_size;
                if (from >= position) return false;
                // Byte by byte in increasing order, so a range that reaches into the bytes it
                // makes repeats them; done in pieces no longer than the distance back.
                uint32_t distance = position - from;
                uint32_t left = length;
                if (work->stretch_count != 0 &&
                    from < work->stretches[work->stretch_count - 1].end) {
                    copy_past_stretches(work, to, from, left, distance);
                    left = 0;
                } else if (from < base) {
                    // Bytes before base are the source's own; past them the copy goes on in
                    // the target's buffer, from its start.
                    uint32_t piece = left < base - from ? left : base - from;
                    std::memcpy(to, work->source + from, piece);
                    to += piece;
                    left -= piece;
                }
                if (left == 0) {
                    // Copied past the stretches.
                } else if (room && distance >= SHORT && left == length) {
                    std::memcpy(to, to - distance, SHORT);
                } else {
                    while (left > 0) {
                        uint32_t piece = left < distance ? left : distance;
                        std::memcpy(to, to - distance, piece);
                        to += piece;
                        left -= piece;
                    }
                }
            }
        }
        position += length;
        if (position > threshold) {
            progress->advance(progress, position);
            threshold = position + step;
        }
    }
    return position == target_size;
}
