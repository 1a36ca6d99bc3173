// The payload builder: reads the game as shipped and as translated, makes a delta for every
// rewritten file and archive member and an LZSS stream for every carried file, proves each of
// them with the installer's own applier and decoder, and refuses what the installer could not
// carry out. The result is written as a blob and a C++ source over it (payload_emit).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "patch/payload/sha256.h"
#include "tools/shared/bytes.h"

// One row of a table: a delta patch (source_size, target_size, source_checksum) or, for an
// embedded file, its stored LZSS stream (target_size is the plain size; source fields are 0).
// output_crc is the CRC-32 of the bytes the row makes: the translated file or member.
// token_reuse, for an archive row: the job may encode the rebuilt member with the source
// member's tokens (patch/patch_reuse.h), which was found to give lzss_encode's stream.
struct PayloadRow {
    std::string name;
    Bytes data;
    uint32_t source_size;
    uint32_t target_size;
    uint32_t source_checksum;
    uint32_t output_crc;
    bool token_reuse = false;
};

// One member of the original archive as the job checks it (MemberCheck): the output CRC-32s of
// its translated content and of its stored bytes in the original.
struct MemberCheckRow {
    std::string name;
    uint32_t plain_size;
    uint32_t content_crc;
    uint32_t stored_crc;
};

// One member of the original archive as the manifest lists it.
struct ManifestRow {
    std::string name;
    uint32_t plain_size;
    uint8_t sha256[SHA256_SIZE];
};

struct Payload {
    std::vector<PayloadRow> external; // in installer order
    std::vector<PayloadRow> archive;  // sorted by name, byte order
    std::vector<PayloadRow> embedded;
    std::vector<ManifestRow> manifest;         // every member of the original archive, in order
    std::vector<MemberCheckRow> members;       // the same members, as the job checks them
    std::vector<std::string> translated_files; // the paths read from the translated folder
    bool changes_nothing; // every game file and archive member is as its translation
};

// External files need a character before their first "." (their new name is derived from it).
bool payload_external_name_allowed(const std::string& name);

// Builds the payload from original_dir (the sources of GAME_FILES) and translated_dir (the
// translated files under the names the installer writes or under the game's own names, but not
// both; and the carried files), within the limits of patch/game_layout.h. False, with the
// reasons in error, one line each, when a file cannot be read, the translation cannot be
// carried out by the installer, or a row does not reproduce its target. Every file is checked,
// so that all such problems are reported together. delta_cache, when not empty, is a folder of
// deltas made by earlier builds (tools/payload/delta_cache.h); an accepted payload adds its new
// ones to it, a refused one nothing.
bool payload_build(const std::string& original_dir, const std::string& translated_dir,
                   Payload& payload, std::string& error, const std::string& delta_cache = {});

// Writes outdir/payload.bin (every row's bytes, one after another, then the member names),
// outdir/payload_blob.S (which places the blob in read-only data), outdir/payload.cpp (the tables
// over it, the output CRC-32s and the seal, payload_checksum of them all), outdir/manifest.cpp (the
// manifest's table) and outdir/payload.txt (a listing). A file whose content is already the same is
// left alone, so that a build over it has nothing to redo. False, with the reason in error, when a
// file cannot be written.
bool payload_write(const Payload& payload, const std::string& outdir, std::string& error);

// Sum of the rows' stored bytes.
uint64_t payload_total_bytes(const Payload& payload);
