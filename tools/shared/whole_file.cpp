// Files read whole: the size first, from what stands at the name, then the bytes.
#include "tools/shared/whole_file.h"

#include <cstdio>

#include "stream/file_system.h"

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
