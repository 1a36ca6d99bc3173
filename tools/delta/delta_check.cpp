// The delta walk: a bit reader of its own, strict where the applier is lenient, so that it can
// stand as the judge of what the encoder writes.
#include "tools/delta/delta_check.h"

namespace {

struct Reader {
    const uint8_t* data;
    uint64_t bits; // total bits available
    uint64_t at;   // next bit
};

bool get_bits(Reader& r, uint32_t n, uint32_t* value) {
    if (r.bits - r.at < n) return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++r.at)
        v = (v << 1) | ((r.data[r.at >> 3] >> (7 - (r.at & 7))) & 1);
    *value = v;
    return true;
}

// A number of 7-bit groups, each followed by its continuation bit; false when it is cut short
// or does not fit 32 bits.
bool get_number(Reader& r, uint32_t* value, const char** error) {
    uint64_t v = 0;
    uint32_t group = 0, more = 1;
    while (more) {
        if (!get_bits(r, 7, &group) || !get_bits(r, 1, &more)) {
            *error = "number cut short";
            return false;
        }
        v = (v << 7) | group;
        if (v > UINT32_MAX) {
            *error = "number wider than 32 bits";
            return false;
        }
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

DeltaCheck delta_check(const uint8_t* delta, size_t delta_size, uint32_t source_size) {
    DeltaCheck result = {false, 0, 0, nullptr, 0};
    Reader r = {delta, uint64_t{delta_size} * 8, 0};
    uint64_t produced = 0;
    for (;;) {
        result.bit = r.at;
        uint32_t kind = 0, length = 0;
        if (!get_bits(r, 1, &kind)) {
            result.error = "no end marker";
            return result;
        }
        if (!get_number(r, &length, &result.error)) return result;
        if (kind == 0 && length == 0) break;
        if (kind == 1) {
            if ((r.bits - r.at) / 8 < length) {
                result.error = "literal run cut short";
                return result;
            }
            r.at += uint64_t{length} * 8;
        } else {
            uint32_t address = 0;
            if (!get_number(r, &address, &result.error)) return result;
            if (address < source_size) {
                if (uint64_t{address} + length > source_size) {
                    result.error = "source copy runs past the source";
                    return result;
                }
            } else if (address - source_size >= produced) {
                result.error = "output copy starts beyond the output produced";
                return result;
            }
        }
        produced += length;
        if (produced > UINT32_MAX) {
            result.error = "output longer than 32 bits can count";
            return result;
        }
        result.target_size = static_cast<uint32_t>(produced);
        ++result.operations;
    }
    result.bit = r.at;
    uint32_t pad = 0;
    if ((r.at & 7) && (!get_bits(r, 8 - (r.at & 7), &pad) || pad != 0)) {
        result.error = "end marker's byte not padded with zero bits";
        return result;
    }
    if (r.bits - r.at != 8 || delta[delta_size - 1] != 0) {
        result.error = "not followed by exactly one zero byte";
        return result;
    }
    result.ok = true;
    return result;
}
