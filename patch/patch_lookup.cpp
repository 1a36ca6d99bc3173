// Binary search of a patch table sorted by name in strcmp order.
#include "patch/patch_lookup.h"

#include <cstring>

const PatchRecord* patch_lookup(const PatchRecord* table, int count, const char* name) {
    int low = 0;
    int high = count - 1;
    while (low <= high) {
        // Same midpoint as (low + high) / 2 for the non-negative bounds here, without the sum
        // that could overflow for a count near INT_MAX.
        int middle = low + (high - low) / 2;
        int order = strcmp(table[middle].name, name);
        if (order < 0)
            low = middle + 1;
        else if (order > 0)
            high = middle - 1;
        else
            return &table[middle];
    }
    return nullptr;
}
