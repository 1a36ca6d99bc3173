// Bits taken in place from bytes in memory, most significant first, as a BitStream reader takes
// them from a stream: for the LZSS decoder and the delta applier when their input is a memory
// stream's own bytes (mem_stream_unread). A take that meets the end of the data returns -1 and
// keeps what it had; bit_reader_fetched says how far a byte-at-a-time reader would have read.
#pragma once
#include <cstdint>
#include <cstring>

struct BitReader {
    const uint8_t* start; // first byte of the range
    const uint8_t* next;  // first byte not yet loaded
    const uint8_t* end;
    uint64_t accumulator; // the low `pending` bits are still to be taken; higher bits are junk
    int pending;
    bool ran_out; // a take met the end of the data
};

inline BitReader bit_reader_over(const uint8_t* start, const uint8_t* end) {
    return BitReader{.start = start,
                     .next = start,
                     .end = end,
                     .accumulator = 0,
                     .pending = 0,
                     .ran_out = false};
}

// Loads whole bytes while they fit the accumulator.
inline void bit_reader_fill(BitReader* r) {
    while (r->pending <= 56 && r->next != r->end) {
        r->accumulator = (r->accumulator << 8) | *r->next++;
        r->pending += 8;
    }
}

// The next count bits (0 to 32) as a number, or -1 when the data ends first.
inline int64_t bit_reader_take(BitReader* r, int count) {
    if (r->pending < count) {
        bit_reader_fill(r);
        if (r->pending < count) {
            r->ran_out = true;
            return -1;
        }
    }
    r->pending -= count;
    return static_cast<int64_t>((r->accumulator >> r->pending) & ((uint64_t{1} << count) - 1));
}

// Loads ahead until count bits (at most 56) are there; false when the data ends first. Eight
// bytes are loaded at a time while they last, so a caller that needs at most count bits per
// step makes one test per step.
inline bool bit_reader_ready(BitReader* r, int count) {
    if (r->pending >= count) return true;
    if (r->end - r->next >= 8) {
        // Spelled out byte by byte, which the compiler takes as one load and a byte swap.
        const uint8_t* p = r->next;
        uint64_t word = uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 |
                        uint64_t{p[3]} << 32 | uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 |
                        uint64_t{p[6]} << 8 | uint64_t{p[7]};
        // Whole bytes only, and never a shift by the full width: 56 to 63 bits afterwards.
        int bytes = (63 - r->pending) >> 3;
        r->accumulator = (r->accumulator << (8 * bytes)) | (word >> (64 - 8 * bytes));
        r->next += bytes;
        r->pending += 8 * bytes;
        return true;
    }
    bit_reader_fill(r);
    return r->pending >= count;
}

// count bits (0 to 32) that bit_reader_ready has made sure of.
inline uint32_t bit_reader_take_ready(BitReader* r, int count) {
    r->pending -= count;
    return static_cast<uint32_t>((r->accumulator >> r->pending) & ((uint64_t{1} << count) - 1));
}

// count bytes of 8 bits each into out; false, with nothing taken past the bits already loaded,
// when the data ends first. Those still whole in the accumulator come first, then the rest
// straight from the range, shifted into place past the bits left pending.
inline bool bit_reader_bytes(BitReader* r, uint8_t* out, uint32_t count) {
    while (count > 0 && r->pending >= 8) {
        *out++ = static_cast<uint8_t>(bit_reader_take_ready(r, 8));
        count--;
    }
    if (count == 0) return true;
    if (static_cast<uint64_t>(r->end - r->next) < count) {
        r->ran_out = true;
        return false;
    }
    const uint8_t* in = r->next;
    r->next += count;
    const int pending = r->pending;
    if (pending == 0) {
        std::memcpy(out, in, count);
        return true;
    }
    const uint32_t mask = (uint32_t{1} << pending) - 1;
    uint32_t carry = static_cast<uint32_t>(r->accumulator) & mask;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t byte = in[i];
        out[i] = static_cast<uint8_t>((carry << (8 - pending)) | (byte >> pending));
        carry = byte & mask;
    }
    r->accumulator = carry;
    return true;
}

// The bytes a reader taking one byte at a time, only when one of its bits is wanted, would have
// read by now: every byte once a take met the end, else the bytes up to the last bit taken.
inline uint64_t bit_reader_fetched(const BitReader* r) {
    if (r->ran_out) return static_cast<uint64_t>(r->end - r->start);
    uint64_t used =
        static_cast<uint64_t>(r->next - r->start) * 8 - static_cast<uint64_t>(r->pending);
    return (used + 7) / 8;
}
