// The archive provider of the directory interface: a 16-byte scrambled header, the members'
// stored data, and a compressed, scrambled entry list that ends at the end of the file.
// Members are held whole in memory; a written member reaches the file when its stream closes.
#pragma once
#include <cstdint>

#include "archive/directory.h"
#include "coding/scramble.h"
#include "stream/stream.h"

// The largest archive file: offsets and lengths in it are sought with a signed 32-bit offset.
constexpr uint64_t ARCHIVE_MAX_FILE = 0x7FFFFFFF;

struct ArchiveEntry {
    char* name;           // owned; null only for an entry whose writing failed
    uint32_t offset;      // of the stored data; 0 while the member has no data
    uint32_t plain_size;  // length after decoding
    uint32_t stored_size; // length of the stored data
};

struct Archive {
    Stream* file;            // not owned: the opener closes it after dir_close
    const ScrambleKey* keys; // the variant's 8 rows of archive_member_keys
    ArchiveEntry* entries;   // owned
    uint32_t count;
    uint32_t cursor;  // entry that dir_read reports next
    int32_t modified; // write entry list and header at closing
};

// A directory over the archive in stream (or a new, empty archive when the stream is empty),
// using key table variant 0 or 1; null when it is no readable archive or memory runs out.
// The stream is never closed here.
Directory* archive_open(Stream* stream, uint32_t variant);
// The same for an archive that must exist already: an empty stream is no archive here, and
// null is returned for it as for any other unreadable one.
Directory* archive_open_existing(Stream* stream, uint32_t variant);
// The first entry named name, byte for byte (cleared entries are passed over); null when none.
ArchiveEntry* archive_lookup(Archive* archive, const char* name);
// The member at index in the entry list opened for reading, as dir_open opens the first member
// of a name, so that a reader reaches each of several members that share one; null when index
// is past the last entry or the member cannot be read whole.
Stream* archive_open_entry(Archive* archive, uint32_t index);
// The archive record behind dir when dir is an archive's directory; null for any other kind of
// directory, or for null.
Archive* archive_of(Directory* dir);
// The entry list of the archive behind dir, in its order, *count entries long (cleared ones
// included, with a null name); null with *count 0 for any other kind of directory, or for null.
const ArchiveEntry* archive_entries(Directory* dir, uint32_t* count);
// dir_copy of the member name between two archives' directories, keeping its name, that also
// stores in *stored_crc the CRC-32 (coding/crc32.h) of the stored bytes as they were written to
// to. 0, or -1 when the copy fails as dir_copy's does, or when either is no archive's directory.
int archive_copy_checked(Directory* from, Directory* to, const char* name, uint32_t* stored_crc);
// The memory stream that holds an open member's plain bytes, for a caller that works on them in
// place; null for any other kind of stream, for a member without content, or for null. Reading
// it is reading the member; writing it is writing the member, for one opened for writing only.
// It belongs to the member and goes when the member is closed.
Stream* archive_member_content(Stream* member);
