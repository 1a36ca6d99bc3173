// Threads on POSIX systems: pthreads, and the processors of the process's affinity mask.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cstring>

#include "threads/thread_system.h"

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread's handle fits its record");

namespace {
void* trampoline(void* argument) {
    auto* handle = static_cast<ThreadHandle*>(argument);
    handle->body(handle->argument);
    return nullptr;
}
} // namespace

bool thread_start(ThreadHandle* handle) {
    pthread_t thread;
    if (pthread_create(&thread, nullptr, trampoline, handle) != 0) return false;
    handle->native = 0;
    std::memcpy(&handle->native, &thread, sizeof thread);
    return true;
}

void thread_join(ThreadHandle* handle) {
    pthread_t thread;
    std::memcpy(&thread, &handle->native, sizeof thread);
    pthread_join(thread, nullptr);
}

uint32_t thread_system_cores() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<uint32_t>(count);
    }
#endif
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<uint32_t>(count) : 1;
}
#endif
