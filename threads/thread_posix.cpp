// Threads on POSIX systems: pthreads, and the processors of the process's affinity mask.
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <unistd.h>

#include "threads/thread_system.h"

static_assert(sizeof(sem_t) <= sizeof(ThreadSemaphore::storage), "a semaphore fits its record");
static_assert(alignof(sem_t) <= alignof(ThreadSemaphore), "and is aligned as it needs");

namespace {
sem_t* native_of(ThreadSemaphore* semaphore) {
    return reinterpret_cast<sem_t*>(semaphore->storage);
}
} // namespace

bool thread_semaphore_init(ThreadSemaphore* semaphore) {
    return sem_init(native_of(semaphore), 0, 0) == 0;
}

void thread_semaphore_post(ThreadSemaphore* semaphore) { sem_post(native_of(semaphore)); }

void thread_semaphore_wait(ThreadSemaphore* semaphore) {
    // A signal delivered meanwhile ends the wait early: wait again.
    while (sem_wait(native_of(semaphore)) != 0) {
    }
}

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
    // Never waited for: the thread's resources go with it.
    pthread_detach(thread);
    return true;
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
