// The directory: a handle (operation table + implementation record) over a collection of named
// members that can be listed, opened as streams, copied into another directory and closed.
// Callers close every member stream before the directory it came from.
#pragma once
#include <cstdint>

#include "stream/stream.h"

enum : uint32_t {
    DIR_READ = 1,
    DIR_WRITE = 2,
    DIR_CREATE = 4,
    DIR_APPEND = 8,
    DIR_TRUNCATE = 16,
};

struct DirectoryOps {
    const char* (*read)(void* impl); // next member name (the directory's), or null
    int32_t (*seek)(void* impl, int32_t position);
    int32_t (*tell)(void* impl);
    Stream* (*open)(void* impl, const char* name, uint32_t mode);
    // No kind fills the two spares; they stay because every operation table has this layout,
    // and the slots after them keep their places.
    int32_t (*spare1)(void* impl, uint32_t value);
    int32_t (*spare2)(void* impl, uint32_t value1, uint32_t value2);
    int (*copy)(void* from, void* to, const char* from_name, const char* to_name); // 0 or -1
    int (*close)(void* impl); // 0 or -1; releases impl
};

struct Directory {
    const DirectoryOps* ops; // not owned
    void* impl;              // owned: released by the close slot
};

// A handle over ops and impl; null when it cannot be allocated (the caller then releases impl).
Directory* dir_new(const DirectoryOps* ops, void* impl);

// The only way in. Empty slots give null (read, open), 0 (seek), -1 (tell, spares), 0 (close).
const char* dir_read(Directory* dir);
int32_t dir_seek(Directory* dir, int32_t position);
int32_t dir_tell(Directory* dir);
Stream* dir_open(Directory* dir, const char* name, uint32_t mode);
int32_t dir_spare1(Directory* dir, uint32_t value);
int32_t dir_spare2(Directory* dir, uint32_t value1, uint32_t value2);
// Copies from_name of from into to as to_name: by the kind itself when both have the same table
// and it has a copy slot, otherwise through streams in 1024-byte chunks. 0, or -1 on failure.
int dir_copy(Directory* from, Directory* to, const char* from_name, const char* to_name);
// Runs the close slot, frees the handle even when that fails, and returns the slot's result.
// Null is accepted and gives 0, as every free does.
int dir_close(Directory* dir);
