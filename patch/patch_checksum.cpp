// The source checksum that proves a delta's source: two running sums, the second over the
// first, kept to 24 bits at the end.
#include "patch/patch_apply.h"

uint32_t patch_checksum(const uint8_t* data, uint32_t size) {
    uint32_t a = 0;
    uint32_t b = 0;
    for (uint32_t i = 0; i < size; i++) {
        a += data[i];
        b += a;
    }
    return b & 0xFFFFFFu;
}
