// The wrapped fwrite of the job tests (see write_fault.h). A call is on the named file when the
// open file and the name are one file on the disk, whatever name it was opened under.
#include "tests/job/write_fault.h"

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace jobtest {

WriteFault write_fault;

namespace {
#if defined(_WIN32)
bool identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info) {
    return handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, info) != 0;
}

bool is_file(FILE* file, const char* name) {
    BY_HANDLE_FILE_INFORMATION open, named;
    if (!identity(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &open)) return false;
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    bool known = identity(handle, &named);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    // The file index alone: Wine gives some handles a volume serial number of 0, and the
    // test's files all lie in one folder.
    return known && open.nFileIndexHigh == named.nFileIndexHigh &&
           open.nFileIndexLow == named.nFileIndexLow;
}
#else
bool is_file(FILE* file, const char* name) {
    struct stat open, named;
    return fstat(fileno(file), &open) == 0 && stat(name, &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}
#endif
} // namespace

} // namespace jobtest

// The linker's --wrap=fwrite gives these two names; no others would do.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" size_t __real_fwrite(const void* buffer, size_t size, size_t count, FILE* file);

// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" size_t __wrap_fwrite(const void* buffer, size_t size, size_t count, FILE* file) {
    using jobtest::write_fault;
    if (write_fault.name != nullptr && file != stdout && file != stderr &&
        jobtest::is_file(file, write_fault.name)) {
        uint32_t call = ++write_fault.calls;
        if (write_fault.failing != 0 && (call == write_fault.failing ||
                                         (write_fault.from_then_on && call > write_fault.failing)))
            return 0;
    }
    return __real_fwrite(buffer, size, count, file);
}
