// Reading a file whole, one way for every tool: its kind and size are learned first, so that a
// folder, a pipe or a file above the caller's limit is never opened, and then exactly that many
// bytes are read into one buffer of that size.
#pragma once
#include <cstdint>

#include "stream/alloc.h"
#include "tools/shared/bytes.h"

enum WholeFileResult : uint8_t {
    WHOLE_FILE_OK,
    WHOLE_FILE_MISSING,    // nothing stands at the name
    WHOLE_FILE_FOLDER,     // a folder stands there
    WHOLE_FILE_NOT_A_FILE, // something else that is no regular file: a device, a pipe
    WHOLE_FILE_TOO_LARGE,  // a file above the limit; it is not read
    WHOLE_FILE_UNREADABLE, // it cannot be looked at, opened or read, or its size changed
    WHOLE_FILE_NO_MEMORY,  // no buffer of its size could be had
};

// The size of the regular file at path, when it is at most limit bytes (limits above
// UINT32_MAX count as UINT32_MAX).
WholeFileResult whole_file_size(const char* path, uint64_t limit, uint32_t* size);

// Reads the file at path, which holds size bytes (as whole_file_size gave), into buffer;
// WHOLE_FILE_UNREADABLE when it cannot be opened or read or no longer holds exactly size bytes.
WholeFileResult whole_file_read_into(const char* path, uint8_t* buffer, uint32_t size);

// A file read whole into a block of the allocation layer (null for an empty file): the caller
// frees data with alloc_free.
struct WholeFile {
    uint8_t* data;
    uint32_t size;
};
WholeFileResult whole_file_read(const char* path, uint64_t limit, WholeFile* out);

// A file's bytes to be read only, without a fresh copy: on POSIX the file mapped (its pages are
// the system's cache of it, already in memory when the file was read or written lately), on
// Windows read whole into a block of the allocation layer. data is null for an empty file; the
// caller hands it back with whole_file_unmap. A mapped file cut short while it is mapped ends
// the program (SIGBUS), as it would any program that maps its input: meant for tools.
struct MappedFile {
    const uint8_t* data;
    uint32_t size;
};
WholeFileResult whole_file_map(const char* path, uint64_t limit, MappedFile* out);
void whole_file_unmap(MappedFile* file);

// The same into a Bytes or a std::string, which holds the file on success and is cleared
// otherwise. In the header, so that a program without the standard library's containers (the
// console's check) links the rest without them.
template <typename Buffer>
WholeFileResult whole_file_read(const char* path, uint64_t limit, Buffer* out) {
    out->clear();
    uint32_t size = 0;
    WholeFileResult result = whole_file_size(path, limit, &size);
    if (result != WHOLE_FILE_OK) return result;
    out->resize(size);
    result = whole_file_read_into(path, reinterpret_cast<uint8_t*>(out->data()), size);
    if (result != WHOLE_FILE_OK) out->clear();
    return result;
}

// What a result says of the file, to follow its name in a message ("is missing", "cannot be
// read"); null for WHOLE_FILE_OK.
const char* whole_file_problem(WholeFileResult result);
