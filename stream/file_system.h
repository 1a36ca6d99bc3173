// What the system needs of the file system beyond the C library's buffered files: telling
// what stands at a name, whether two names reach one file, and creating a file anew so that
// whatever stood at its name (a link above all) is never written through. One side for POSIX, one
// for Windows.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// What stands at a name, links followed.
enum FileKind : uint8_t {
    FILE_KIND_NONE,       // nothing (or a folder on the way is missing)
    FILE_KIND_REGULAR,    // a regular file, whose size is given
    FILE_KIND_FOLDER,     // a folder
    FILE_KIND_OTHER,      // something else: a device, a pipe
    FILE_KIND_UNREADABLE, // the name cannot be looked at (no permission, a bad name)
};
// The kind of path, found as file_found_name finds it; for a regular file *size is set to its
// length.
FileKind file_kind(const char* path, uint64_t* size);

// Letter case. By default a name reaches only an entry of exactly that name on POSIX (Windows
// ignores letter case itself). A program for players whose game was copied from Windows or a
// CD, where names often are upper-case, turns file_names_any_case on: a name that reaches
// nothing then reaches the entry of its folder whose last part differs from it in ASCII letter
// case alone (the least in byte order, when there are several). It applies where a file is
// looked up to be read or compared (file_found_name, file_kind, file_same, file_stream_open's
// "r" modes), never to a file created: new files keep the names they are given.
void file_names_any_case(bool on);
// The name that reaches path's entry: path itself when an entry stands there, when names are
// exact or when none matches; otherwise the matching name, written into found (which must hold
// size bytes). A match longer than found leaves path.
const char* file_found_name(const char* path, char* found, size_t size);
// Room enough for file_found_name's result.
constexpr size_t FILE_NAME_ROOM = 4096;

// True when both names reach one existing file, links followed on either side: the same
// device and file number (on Windows the same volume serial number and file index). Names are
// found as file_found_name finds them.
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
