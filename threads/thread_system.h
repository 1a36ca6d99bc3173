// What the threads layer needs of the system: start a thread that runs a function, wait for it
// to end, count the processors. One form for POSIX, one for Windows, and one that starts no
// thread at all (WebAssembly), where every run stays on the caller's thread.
#pragma once
#include <cstdint>

struct ThreadHandle {
    uintptr_t native; // the system's handle of the thread, once started
    void (*body)(void* argument);
    void* argument;
};

// Starts a thread that runs handle->body(handle->argument); handle must stay in place until
// thread_join. False when no thread was started.
bool thread_start(ThreadHandle* handle);
// Waits for a started thread to end and releases it.
void thread_join(ThreadHandle* handle);
// The processors this process may run on; at least 1.
uint32_t thread_system_cores();
