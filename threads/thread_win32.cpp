// Threads on Windows: CreateThread, and the processors of the process's affinity mask.
#if defined(_WIN32)
#include <windows.h>

#include <bit>

#include "threads/thread_system.h"

namespace {
DWORD WINAPI trampoline(LPVOID argument) {
    auto* handle = static_cast<ThreadHandle*>(argument);
    handle->body(handle->argument);
    return 0;
}
} // namespace

bool thread_semaphore_init(ThreadSemaphore* semaphore) {
    HANDLE native = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
    semaphore->storage[0] = reinterpret_cast<uintptr_t>(native);
    return native != nullptr;
}

void thread_semaphore_post(ThreadSemaphore* semaphore) {
    ReleaseSemaphore(reinterpret_cast<HANDLE>(semaphore->storage[0]), 1, nullptr);
}

void thread_semaphore_wait(ThreadSemaphore* semaphore) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(semaphore->storage[0]), INFINITE);
}

bool thread_start(ThreadHandle* handle) {
    // The work needs little stack: a small reservation keeps a 32-bit address space free.
    HANDLE thread = CreateThread(nullptr, 256 * 1024, trampoline, handle,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    // Never waited for: the thread runs on without its handle.
    CloseHandle(thread);
    return true;
}

uint32_t thread_system_cores() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return static_cast<uint32_t>(std::popcount(static_cast<uintptr_t>(process)));
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
#endif
