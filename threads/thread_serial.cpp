// The form without threads (WebAssembly): no thread ever starts, so every run stays on the
// caller's thread, and one processor is reported.
#if defined(__EMSCRIPTEN__)
#include "threads/thread_system.h"

bool thread_start(ThreadHandle*) { return false; }

void thread_join(ThreadHandle*) {}

uint32_t thread_system_cores() { return 1; }
#endif
