// Deltas made by an earlier build of a payload, kept in a folder under the SHA-256 of their
// source and target, so that a payload made again after a small change to the translation
// encodes only the files and members that changed. A folder serves one build of the encoder
// (scripts/make-installer.sh names it after make_payload's own digest): the same pair then
// gives the same delta whether it was encoded or found here. The caller proves a found delta
// as it proves a new one, so a damaged or misplaced file costs only the time to encode it again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/shared/bytes.h"

// The name of the entry for source and target: their two SHA-256 in hex.
std::string delta_cache_name(const Bytes& source, const Bytes& target);
// The delta kept in dir under name, its file's time set to now (so that the kit can remove what
// no recent build used); false when there is none or it cannot be read.
bool delta_cache_find(const std::string& dir, const std::string& name, Bytes& delta);
// Keeps delta in dir (made when missing) under name, written under a temporary name and then
// renamed; a failure leaves the folder as it was and is not reported: the cache only saves time.
void delta_cache_keep(const std::string& dir, const std::string& name, const Bytes& delta);
