// Files read whole: the size first, from what stands at the name, then the bytes.
#include "tools/shared/whole_file.h"

#include <cstdio>

#include "stream/file_system.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

WholeFileResult whole_file_size(const char* path, uint64_t limit, uint32_t* size) {
    uint64_t found = 0;
    switch (file_kind(path, &found)) {
    case FILE_KIND_REGULAR:
        break;
    case FILE_KIND_NONE:
        return WHOLE_FILE_MISSING;
    case FILE_KIND_FOLDER:
        return WHOLE_FILE_FOLDER;
    case FILE_KIND_OTHER:
        return WHOLE_FILE_NOT_A_FILE;
    default:
        return WHOLE_FILE_UNREADABLE;
    }
    if (found > limit || found > UINT32_MAX) return WHOLE_FILE_TOO_LARGE;
    *size = static_cast<uint32_t>(found);
    return WHOLE_FILE_OK;
}

WholeFileResult whole_file_read_into(const char* path, uint8_t* buffer, uint32_t size) {
    FILE* file = fopen(path, "rb");
    if (!file) return WHOLE_FILE_UNREADABLE;
    // An empty file's buffer may be null, which fread may not be given even for no bytes.
    bool ok =
        (size == 0 || fread(buffer, 1, size, file) == size) && fgetc(file) == EOF && !ferror(file);
    fclose(file);
    return ok ? WHOLE_FILE_OK : WHOLE_FILE_UNREADABLE;
}

WholeFileResult whole_file_read(const char* path, uint64_t limit, WholeFile* out) {
    *out = {nullptr, 0};
    uint32_t size = 0;
    WholeFileResult result = whole_file_size(path, limit, &size);
    if (result != WHOLE_FILE_OK) return result;
    uint8_t* data = nullptr;
    if (size > 0 && !(data = static_cast<uint8_t*>(alloc_new(size)))) return WHOLE_FILE_NO_MEMORY;
    result = whole_file_read_into(path, data, size);
    if (result != WHOLE_FILE_OK) {
        alloc_free(data);
        return result;
    }
    *out = {data, size};
    return WHOLE_FILE_OK;
}

#if defined(_WIN32)
WholeFileResult whole_file_map(const char* path, uint64_t limit, MappedFile* out) {
    WholeFile file;
    WholeFileResult result = whole_file_read(path, limit, &file);
    *out = {file.data, file.size};
    return result;
}

void whole_file_unmap(MappedFile* file) {
    alloc_free(const_cast<uint8_t*>(file->data));
    *file = {nullptr, 0};
}
#else
// Read into a block of its own, a file of megabytes costs fresh pages, which the kernel zeroes
// and, in a virtual machine that hands freed memory back to its host, may have to fetch from the
// host again first (a stall of milliseconds per megabyte); the copy costs time of its own. The
// mapping uses the pages of the file cache as they are.
WholeFileResult whole_file_map(const char* path, uint64_t limit, MappedFile* out) {
    *out = {nullptr, 0};
    uint32_t size = 0;
    WholeFileResult result = whole_file_size(path, limit, &size);
    if (result != WHOLE_FILE_OK || size == 0) return result;
    int file = open(path, O_RDONLY);
    if (file < 0) return WHOLE_FILE_UNREADABLE;
    // MAP_POPULATE: the pages are in the cache already; mapping them at once spares a fault per
    // few pages as they are read.
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file, 0);
    // The size is checked again on the open file: one that changed since it was looked at is
    // not the file meant (the same rule as for a file read).
    struct stat status = {};
    bool same = fstat(file, &status) == 0 && static_cast<uint64_t>(status.st_size) == size;
    close(file);
    if (mapped == MAP_FAILED) return WHOLE_FILE_UNREADABLE;
    if (!same) {
        munmap(mapped, size);
        return WHOLE_FILE_UNREADABLE;
    }
    *out = {static_cast<const uint8_t*>(mapped), size};
    return WHOLE_FILE_OK;
}

void whole_file_unmap(MappedFile* file) {
    if (file->data) munmap(const_cast<uint8_t*>(file->data), file->size);
    *file = {nullptr, 0};
}
#endif

const char* whole_file_problem(WholeFileResult result) {
    switch (result) {
    case WHOLE_FILE_OK:
        return nullptr;
    case WHOLE_FILE_MISSING:
        return "is missing";
    case WHOLE_FILE_FOLDER:
        return "is a folder, not a file";
    case WHOLE_FILE_NOT_A_FILE:
        return "is not a regular file";
    case WHOLE_FILE_TOO_LARGE:
        return "is too large";
    case WHOLE_FILE_NO_MEMORY:
        return "cannot be read: out of memory";
    default:
        return "cannot be read";
    }
}
