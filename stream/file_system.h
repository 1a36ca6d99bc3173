// What the system needs of the file system beyond the C library's buffered files: telling
// whether two names reach one file, and creating a file anew so that whatever stood at its
// name (a link above all) is never written through. One side for POSIX, one for Windows.
#pragma once
#include <cstdint>
#include <cstdio>

// True when both names reach one existing file, links followed on either side: the same
// device and file number (on Windows the same volume serial number and file index).
bool file_same(const char* a, const char* b);

// Creates path as a new, empty file open for reading and writing ("w+b"), exclusively and
// without following a link at that name: null when anything stands there already.
FILE* file_create_exclusive(const char* path);
// The same in place of a file or link of that name (never a folder: one there stays and the
// creation fails); the file or folder a replaced link pointed to keeps its bytes. POSIX removes
// the name first. Windows, where under Wine a link looks like its target and removing it
// removes the target, creates the file beside the name and renames it over the name.
FILE* file_create_new(const char* path);

// The length of an open file on the disk, after its buffered bytes have been handed to the
// system; -1 when it cannot be learned.
int64_t file_disk_size(FILE* file);
