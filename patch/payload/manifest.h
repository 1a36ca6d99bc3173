// The manifest of the original archive that the payload was made from: every member's name,
// plain size and SHA-256, in the archive's order. make_payload writes it as a library of its
// own that only the console front end links, for its check of a game folder.
#pragma once
#include <cstdint>

#include "patch/payload/sha256.h"

struct ManifestEntry {
    const char* name;
    uint32_t plain_size;
    uint8_t sha256[SHA256_SIZE];
};

extern const ManifestEntry archive_manifest[];
extern const uint32_t archive_manifest_count;
