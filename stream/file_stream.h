// File streams: a pass-through to the C library's buffered files (fread, fwrite, fseek, ftell,
// fclose), whose results they return unchanged; and output files, which trust the library's
// counts no further than the disk bears them out.
#pragma once
#include <cstdint>
#include <cstdio>

#include "stream/stream.h"

extern const StreamOps file_stream_ops;

// Opens path with fopen's mode ("rb", "w+b", "wb", ...); null when the open or the handle fails.
// In a mode that starts with "r", path is found as file_found_name finds it.
Stream* file_stream_open(const char* path, const char* mode);
// A handle for a file already open; null for a null file or when memory runs out (file stays open).
Stream* file_stream_wrap(FILE* file);

// Output files: file_create_new's file (in place of whatever stood at the name but a folder;
// no link followed), open for reading and writing. Its close fails, besides when fclose fails,
// when the file's length on the disk is not the end of the furthest byte written to it: some
// runtimes count bytes as written that never reached a full disk.
extern const StreamOps file_output_ops;
enum : uint32_t { FILE_UNBUFFERED = 1 }; // every write goes to the system at once
// Null when the file cannot be created or memory runs out (a created file then stays, empty).
Stream* file_stream_create(const char* path, uint32_t flags);
// The same over a file just created empty by the caller (file_create_exclusive, say); null
// for a null file or when memory runs out (the file is then closed).
Stream* file_output_wrap(FILE* file, uint32_t flags);
