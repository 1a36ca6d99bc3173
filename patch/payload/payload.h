// The built-in payload: three constant tables in read-only data, each with its count word.
// archive_patches is sorted strictly ascending by name (strcmp order) and holds at most 256 rows.
#pragma once
#include <cstdint>

#include "patch/patch_record.h"

extern const PatchRecord archive_patches[];
extern const uint32_t archive_patch_count;
extern const PatchRecord external_patches[];
extern const uint32_t external_patch_count;
extern const EmbeddedFile embedded_files[];
extern const uint32_t embedded_file_count;
