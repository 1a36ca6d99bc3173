// Damage for the job tests, as disks and downloads do it: bytes of an archive member's stored
// data changed in place, an archive packed with a gap after its last member, and bytes of the
// program's own built-in payload changed in memory (put back by payload_restore).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace jobtest {

// Changes the stored bytes of the first member named name in the archive file at path, in
// place and keeping their length: change sees them unscrambled (the LZSS stream, or the plain
// content of a member stored plain) and they are scrambled again. False when any step fails.
bool change_stored(const std::filesystem::path& path, const std::string& name,
                   const std::function<void(std::string*)>& change);
// Inserts gap zero bytes between the last member and the entry list, as a packer that leaves
// room may: the last member's stored bytes grow by them, its content does not change.
bool add_gap_after_last_member(const std::filesystem::path& path, size_t gap);

// Writes size bytes over the program's read-only data at at (the built-in payload), keeping
// what was there; false when the pages cannot be made writable.
bool payload_poke(const void* at, const void* bytes, size_t size);
// Puts back everything payload_poke changed, last change first.
void payload_restore();
// Makes the seal match the built-in tables as they are now, so that a test can run a payload
// whose rows differ from the translation (a delta that makes other bytes, a font that decodes
// wrong) past the job's check of the seal.
bool payload_reseal();

} // namespace jobtest
