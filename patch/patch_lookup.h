// Finding a file's row in a patch table of the payload, which is sorted by name in strcmp order.
#pragma once

#include "patch/patch_record.h"

// The row of a sorted table whose name equals name byte for byte; null when none (binary search).
const PatchRecord* patch_lookup(const PatchRecord* table, int count, const char* name);
