// The run of a delta's operations: literal runs taken straight from the delta's bytes, copies
// out of the source and out of the target made so far. Each operation's rules are checked before
// it moves a byte, so a delta that breaks one stops the run before any byte outside the source
// and the target is touched.
#include "patch/patch_decode.h"

#include <cstring>

#include "coding/bit_reader.h"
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
                } else if (from == to) {
                    // Bytes kept where they are stay.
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
                if (from < base) {
                    // Bytes before base are the source's own; past them the copy goes on in
                    // the target's buffer, from its start.
                    uint32_t piece = left < base - from ? left : base - from;
                    std::memcpy(to, work->source + from, piece);
                    to += piece;
                    left -= piece;
                }
                if (room && distance >= SHORT && left == length) {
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
