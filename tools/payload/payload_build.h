// The payload builder: reads the game as shipped and as translated, makes a delta for every
// rewritten file and archive member and an LZSS stream for every carried file, proves each of
// them with the installer's own applier and decoder, and refuses what the installer could not
// carry out. The result is written as a blob and a C++ source over it (payload_emit).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// One row of a table: a delta patch (source_size, target_size, source_checksum) or, for an
// embedded file, its stored LZSS stream (target_size is the plain size; source fields are 0).
struct PayloadRow {
    std::string name;
    Bytes data;
    uint32_t source_size;
    uint32_t target_size;
    uint32_t source_checksum;
};

struct Payload {
    std::vector<PayloadRow> external; // in installer order
    std::vector<PayloadRow> archive;  // sorted by name, byte order
    std::vector<PayloadRow> embedded;
};

constexpr uint32_t PAYLOAD_MAX_ARCHIVE_ROWS = 256;

// Names the installer can carry: archive members of 7 to 13 characters of a-z, 0-9, "_" and
// "."; external files with a character before their first "." (their new name is derived from
// it); embedded files non-empty.
bool payload_archive_name_allowed(const std::string& name);
bool payload_external_name_allowed(const std::string& name);

// Builds the payload from original_dir (tuner.exe, orvex2.exe, orvex2.dat) and translated_dir
// (the external files' new names, orvex2e.dat, Varnisk.ttf). False, with the reason in error,
// when a file cannot be read, the translation cannot be carried out by the installer, or a row
// does not reproduce its target.
bool payload_build(const std::string& original_dir, const std::string& translated_dir, Payload& payload,
                   std::string& error);

// Writes outdir/payload.bin (every row's bytes, one after another), outdir/payload_blob.S (which
// places the blob in read-only data) and outdir/payload.cpp (the tables over it). False, with the
// reason in error, when a file cannot be written.
bool payload_write(const Payload& payload, const std::string& outdir, std::string& error);

// Sum of the rows' stored bytes.
uint64_t payload_total_bytes(const Payload& payload);
