// File streams: a pass-through to the C library's buffered files (fread, fwrite, fseek, ftell,
// fclose), whose results they return unchanged.
#pragma once
#include <cstdio>

#include "stream/stream.h"

extern const StreamOps file_stream_ops;

// Opens path with fopen's mode ("rb", "w+b", "wb", ...); null when the open or the handle fails.
Stream* file_stream_open(const char* path, const char* mode);
// A handle for a file already open; null for a null file or when memory runs out (file stays open).
Stream* file_stream_wrap(FILE* file);
