// The POSIX side of the file-system helpers: identity from stat, creation with O_EXCL and
// O_NOFOLLOW, which refuse a name that exists in any form, a link included.
#if !defined(_WIN32)
#include "stream/file_system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {
bool any_case = false;

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_but_case(const char* a, const char* b) {
    for (; *a != '\0' && folded(*a) == folded(*b); ++a, ++b) {
    }
    return folded(*a) == folded(*b);
}
} // namespace

void file_names_any_case(bool on) { any_case = on; }

const char* file_found_name(const char* path, char* found, size_t size) {
    struct stat here;
    if (!any_case || lstat(path, &here) == 0) return path;
    // Only the last part is looked for; the folders on the way are taken as named.
    const char* slash = strrchr(path, '/');
    const char* last = slash ? slash + 1 : path;
    size_t folder_length = static_cast<size_t>(last - path);
    if (*last == '\0' || folder_length >= size) return path;
    memcpy(found, path, folder_length);
    found[folder_length] = '\0';
    DIR* folder = opendir(folder_length ? found : ".");
    if (folder == nullptr) return path;
    const char* best = nullptr;
    size_t room = size - folder_length;
    while (const dirent* entry = readdir(folder)) {
        if (!same_but_case(entry->d_name, last)) continue;
        if (best != nullptr && strcmp(entry->d_name, best) >= 0) continue;
        if (strlen(entry->d_name) >= room) continue;
        memcpy(found + folder_length, entry->d_name, strlen(entry->d_name) + 1);
        best = found + folder_length;
    }
    closedir(folder);
    return best ? found : path;
}

FileKind file_kind(const char* path, uint64_t* size) {
    char found[FILE_NAME_ROOM];
    path = file_found_name(path, found, sizeof found);
    struct stat status;
    if (stat(path, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FILE_KIND_NONE : FILE_KIND_UNREADABLE;
    if (S_ISDIR(status.st_mode)) return FILE_KIND_FOLDER;
    if (!S_ISREG(status.st_mode)) return FILE_KIND_OTHER;
    *size = static_cast<uint64_t>(status.st_size);
    return FILE_KIND_REGULAR;
}

bool file_same(const char* a, const char* b) {
    char found_a[FILE_NAME_ROOM], found_b[FILE_NAME_ROOM];
    a = file_found_name(a, found_a, sizeof found_a);
    b = file_found_name(b, found_b, sizeof found_b);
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
