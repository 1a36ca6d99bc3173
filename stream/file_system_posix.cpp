// The POSIX side of the file-system helpers: identity from stat, creation with O_EXCL and
// O_NOFOLLOW, which refuse a name that exists in any form, a link included.
#if !defined(_WIN32)
#include "stream/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileKind file_kind(const char* path, uint64_t* size) {
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FILE_KIND_NONE : FILE_KIND_UNREADABLE;
    if (S_ISDIR(status.st_mode)) return FILE_KIND_FOLDER;
    if (!S_ISREG(status.st_mode)) return FILE_KIND_OTHER;
    *size = static_cast<uint64_t>(status.st_size);
    return FILE_KIND_REGULAR;
}

bool file_same(const char* a, const char* b) {
    struct stat first, second;
    if (stat(a, &first) != 0 || stat(b, &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

FILE* file_create_exclusive(const char* path) {
    int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) close(fd);
    return file;
}

FILE* file_create_new(const char* path) {
    // The name itself is looked at, not what it points to: a link goes, its target stays.
    struct stat here;
    if (lstat(path, &here) == 0 && !S_ISDIR(here.st_mode)) unlink(path);
    return file_create_exclusive(path);
}

int64_t file_disk_size(FILE* file) {
    struct stat status;
    if (fflush(file) != 0 || fstat(fileno(file), &status) != 0) return -1;
    return static_cast<int64_t>(status.st_size);
}
#endif
