// The operations behind archive_ops and entry_stream_ops, shared between the files of the
// archive provider (reading, writing, the tables). Nothing outside archive/ calls them: the
// directory and stream wrappers are the way in.
#pragma once
#include <cstdint>

#include "archive/archive.h"

// The record behind a member stream.
struct EntryStream {
    Stream* content;  // the member's plain bytes (MEM_READ | MEM_WRITE); owned
    Archive* archive; // not owned
    const char* name; // a created member's name, the same string as its entry's; null when read
    uint32_t mode;    // open-mode flags given to dir_open
    // A created member's stored form made beforehand (archive_member_encoded), stored at the
    // commit instead of an encoding of the content: 1 when given and whole, -1 when given and
    // failed (the commit fails, as a failed encoding does), 0 when none was given.
    int32_t encoding;
    Stream* encoded;        // owned
    const LzssReuse* reuse; // when not null: the tokens its commit may take (not owned)
    // A read member's stored LZSS stream, unscrambled, kept for archive_member_stream (owned),
    // its length and the CRC-32 of its bytes as stored.
    uint8_t* stream;
    uint32_t stream_size;
    uint32_t stream_crc;
};

// The tables of archives and of their member streams (archive_ops.cpp).
extern const DirectoryOps archive_ops;
extern const StreamOps entry_stream_ops;

// Listing (archive_read.cpp).
const char* archive_list_read(void* impl);
int32_t archive_list_seek(void* impl, int32_t position);
int32_t archive_list_tell(void* impl);

// dir_open: an existing member for reading (archive_read.cpp), or a new one (archive_write.cpp).
Stream* archive_open_member(void* impl, const char* name, uint32_t mode);
Stream* archive_create_member(Archive* archive, const char* name, uint32_t mode);

// The raw copy between two archives and the close that writes the list (archive_write.cpp).
int archive_copy_member(void* from, void* to, const char* from_name, const char* to_name);
int archive_close(void* impl);

// Member streams: read, seek and tell work on the plain content (archive_read.cpp); write and
// the close, which commits a created member (archive_write.cpp).
uint32_t archive_entry_read(void* buffer, uint32_t size, uint32_t count, void* impl);
uint32_t archive_entry_write(const void* buffer, uint32_t size, uint32_t count, void* impl);
int32_t archive_entry_seek(void* impl, int32_t offset, int whence);
int32_t archive_entry_tell(void* impl);
int archive_entry_close(void* impl);

// A member stream of archive with no content yet and no name, opened in mode, and its record in
// *record_out; null when memory runs out. Closing it before content is set only frees the record
// (archive_read.cpp).
Stream* archive_entry_stream_new(Archive* archive, uint32_t mode, EntryStream** record_out);

// Frees every entry's name, the entries and the record; writes nothing.
void archive_free(Archive* archive);

// The most an LZSS stream of stored bytes can decode to. Every token yields at most one byte
// per bit it occupies (a 9-bit literal gives 1 byte, an 18-bit match at most 18), so a claim
// above 8 bytes per stored byte cannot be met and would only make the decoder allocate.
constexpr uint64_t archive_max_decoded(uint32_t stored) { return uint64_t{stored} * 8; }
