// What the threads layer needs of the system: start a thread that runs a function, semaphores,
// count the processors. One form for POSIX, one for Windows, and one that starts no
// thread at all (WebAssembly), where every run stays on the caller's thread.
#pragma once
#include <cstdint>

struct ThreadHandle {
    void (*body)(void* argument);
    void* argument;
};

// A counting semaphore: a post lets one wait through. What a thread wrote before a post, the
// thread whose wait it let through reads after that wait.
struct ThreadSemaphore {
    uintptr_t storage[4]; // the system's semaphore, or its handle
};

// Sets up a semaphore at 0; false when the system gives none. Never torn down: the workers
// that wait on one stay for the life of the process.
bool thread_semaphore_init(ThreadSemaphore* semaphore);
void thread_semaphore_post(ThreadSemaphore* semaphore);
void thread_semaphore_wait(ThreadSemaphore* semaphore);

// Starts a thread that runs handle->body(handle->argument); handle must stay in place while it
// runs. False when no thread was started.
bool thread_start(ThreadHandle* handle);
// The processors this process may run on; at least 1.
uint32_t thread_system_cores();
