// Little-endian stores into byte vectors.
#include "tools/sample/sample_content.h"

void put_u16(Bytes& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void put_u32(Bytes& out, uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

void set_u16(Bytes& out, uint32_t at, uint32_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void set_u32(Bytes& out, uint32_t at, uint32_t value) {
    set_u16(out, at, value & 0xFFFF);
    set_u16(out, at + 2, value >> 16);
}
