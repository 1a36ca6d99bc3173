// The form without threads (WebAssembly): no thread ever starts, so every run stays on the
// caller's thread, and one processor is reported.
#if defined(__EMSCRIPTEN__)
#include "threads/thread_system.h"

bool thread_semaphore_init(ThreadSemaphore*) { return false; }

void thread_semaphore_post(ThreadSemaphore*) {}

void thread_semaphore_wait(ThreadSemaphore*) {}

bool thread_start(ThreadHandle*) { return false; }

uint32_t thread_system_cores() { return 1; }
#endif
