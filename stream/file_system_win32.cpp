// The Windows side of the file-system helpers: identity from the volume serial number and
// file index, creation with _O_CREAT | _O_EXCL (CREATE_NEW), which refuses any existing name,
// and new files put in place by a rename.
#if defined(_WIN32)
#include "stream/file_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>
#include <windows.h>

namespace {
bool identity_of(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
    // No access rights are needed to ask who a file is; backup semantics lets a folder open too.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileInformationByHandle(handle, info) != 0;
    CloseHandle(handle);
    return ok;
}
} // namespace

// Windows finds a name whatever its letter case by itself.
void file_names_any_case(bool) {}

const char* file_found_name(const char* path, char*, size_t) { return path; }

FileKind file_kind(const char* path, uint64_t* size) {
    // Opening the name follows a link to what it points to, as stat does.
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? FILE_KIND_NONE
                   : FILE_KIND_UNREADABLE;
    }
    FileKind kind = FILE_KIND_OTHER;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        kind = FILE_KIND_OTHER;
    } else if (!GetFileInformationByHandle(handle, &info)) {
        kind = FILE_KIND_UNREADABLE;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        kind = FILE_KIND_FOLDER;
    } else {
        kind = FILE_KIND_REGULAR;
        *size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    CloseHandle(handle);
    return kind;
}

bool file_same(const char* a, const char* b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    if (!identity_of(a, &first) || !identity_of(b, &second)) return false;
    return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

FILE* file_create_exclusive(const char* path) {
    int fd =
        _open(path, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) _close(fd);
    return file;
}

FILE* file_create_new(const char* path) {
    // Wine shows a Unix link as the file it points to, and removing the link through the system
    // removes that file instead. So the new file is made exclusively under a name of its own
    // beside path and renamed over path: a rename replaces whatever stands at the name, a link
    // of either kind included, and never what a link points to; it fails on a folder.
    char temporary[MAX_PATH];
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (uint32_t attempt = 0; attempt < 100 && handle == INVALID_HANDLE_VALUE; ++attempt) {
        int length = snprintf(temporary, sizeof temporary, "%s.%lx-%u.new", path,
                              GetCurrentProcessId(), attempt);
        if (length < 0 || length >= static_cast<int>(sizeof temporary)) return nullptr;
        // Shared for deleting, so that the rename below may take the file while it is open.
        handle = CreateFileA(temporary, GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING) == 0) {
        CloseHandle(handle);
        DeleteFileA(temporary);
        return nullptr;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, "w+b");
    if (file == nullptr) _close(fd);
    return file;
}

int64_t file_disk_size(FILE* file) {
    if (fflush(file) != 0) return -1;
    // Asked of the system's handle, not of the runtime, whose counts are what is in doubt.
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    LARGE_INTEGER size;
    if (handle == INVALID_HANDLE_VALUE || GetFileSizeEx(handle, &size) == 0) return -1;
    return static_cast<int64_t>(size.QuadPart);
}
#endif
