// The archive provider of the directory interface: a 16-byte scrambled header, the members'
// stored data, and a compressed, scrambled entry list that ends at the end of the file.
// Members are held whole in memory; a written member reaches the file when its stream closes.
#pragma once
#include <cstdint>

#include "archive/directory.h"
#include "coding/lzss_reuse.h"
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
// A member opened for reading in three steps, so that its decoding can run on another thread:
// archive_open_pending makes every block the member needs and reads its stored bytes, on the
// opener's thread; archive_pending_decode unscrambles and decodes them into the member's content
// and touches nothing else (no allocation, no file), on any thread; archive_pending_finish, on
// the opener's thread again, lets the working blocks go and gives the member as dir_open gives
// it. Between the first step and the last nothing else may use the member.
struct ArchivePending {
    Stream* member;         // null when the open failed
    uint8_t* stored;        // the stored bytes; the content's own for a member stored plain
    Stream* in;             // over stored, for a member stored compressed
    uint8_t* state;         // the decoder's, LZSS_DECODE_STATE zero bytes
    const ScrambleKey* key; // the member's row
    uint32_t stored_size;
    uint32_t plain_size;
    bool decoded; // the decoding gave the whole member
    // Set before the decoding: the member keeps its stored stream for archive_member_stream,
    // and stored_crc receives the CRC-32 of the stored bytes.
    bool keep;
    uint32_t stored_crc;
};
// dir_open(dir, name, DIR_READ) of an archive's directory, up to the decoding: false, with
// nothing held, where dir_open would give null before decoding (no such member, one not
// committed, sizes the stored bytes cannot meet, a short read, memory running out) or when dir
// is no archive's.
bool archive_open_pending(Directory* dir, const char* name, ArchivePending* pending);
// Decodes the member of a pending open that succeeded.
void archive_pending_decode(ArchivePending* pending);
// The member, read whole, positioned at its start; null, with everything let go, when the
// decoding gave less than the whole member. Either way the pending record holds nothing after.
Stream* archive_pending_finish(ArchivePending* pending);
// A created member's stored form made before its commit, so that the encoding can run on another
// thread: archive_encoding_open makes the blocks on the committing thread for the bytes the
// member will hold, archive_encoding_run encodes them (any thread, nothing allocated), and
// archive_member_encoded hands the result to the member, whose commit then stores it rather
// than encoding its content (which must be those bytes).
struct ArchiveEncoding {
    Stream* in;    // over the bytes
    Stream* out;   // the encoding; null when a block could not be made
    void* state;   // the encoder's
    uint32_t size; // of the bytes
    bool whole;    // the run encoded all of them
};
// The bytes stay in place until the run is done.
void archive_encoding_open(ArchiveEncoding* encoding, const uint8_t* bytes, uint32_t size);
void archive_encoding_run(ArchiveEncoding* encoding);
// Gives member (one created for writing, not yet written) the encoding, whole or failed: a
// failed one fails the commit as a failed encoding does. The member takes the blocks over and
// the record holds nothing after; false, with the blocks let go, for any other stream.
bool archive_member_encoded(Stream* member, ArchiveEncoding* encoding);
// Lets the blocks of an encoding go that no member took.
void archive_encoding_release(ArchiveEncoding* encoding);
// The memory stream that holds an open member's plain bytes, for a caller that works on them in
// place; null for any other kind of stream, for a member without content, or for null. Reading
// it is reading the member; writing it is writing the member, for one opened for writing only.
// It belongs to the member and goes when the member is closed.
Stream* archive_member_content(Stream* member);
// The stored LZSS stream of the first member named name in dir's archive, unscrambled, in a
// block of the allocation layer for the caller to free, *size bytes long; *stored_crc is the
// CRC-32 of the stored bytes as they lie in the file (scrambled). Null for a member stored
// plain, one that cannot be read, any other kind of directory, or when memory runs out.
uint8_t* archive_read_stream(Directory* dir, const char* name, uint32_t* size,
                             uint32_t* stored_crc);
// dir_open(dir, name, DIR_READ) of an archive's directory, for a member whose stored stream is
// wanted after its decoding too (archive_member_stream): null where dir_open gives null, and
// for any other kind of directory.
Stream* archive_open_keeping(Directory* dir, const char* name);
// What archive_read_stream gives of a member opened with archive_open_keeping (or opened pending
// with keep set), taken from the member without reading the file again: the block is the
// caller's. Null for a member stored plain, any other stream, or once taken.
uint8_t* archive_member_stream(Stream* member, uint32_t* size, uint32_t* stored_crc);
// Has the commit of member, a created member not yet closed, encode its content with reuse's
// tokens (lzss_encode_reuse), which must stay valid until the member is closed. Does nothing
// for any other kind of stream.
void archive_member_reuse(Stream* member, const LzssReuse* reuse);
