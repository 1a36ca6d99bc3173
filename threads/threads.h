// Work shared out over the machine's cores: a task run once for every item of a range on a few
// threads, the caller's among them, that returns when every item is done; and tasks run beside
// the caller, waited for when the caller needs their results. The other threads
// start when a run first needs them and then wait for the next run for the life of the process;
// where none can be started (or in a build without threads, as WebAssembly) the caller's thread
// runs every item itself, in order. Nothing here allocates.
#pragma once
#include <cstdint>

// The most threads a run uses, however many cores the machine has.
constexpr uint32_t THREADS_MAX = 8;

struct ThreadWork {
    // Does item on the thread numbered worker: 0 is the caller's, and no two threads of one run
    // share a number, so worker indexes state set aside per thread.
    void (*run)(void* context, uint32_t item, uint32_t worker);
    void* context;
};

// The processors this process may run on; at least 1.
uint32_t threads_cores();
// The threads that work is shared over: the count set by threads_set_count, else the cores,
// within 1..THREADS_MAX.
uint32_t threads_count();
// Sets that count for the whole process (0 follows the cores again); called before any work
// starts, never while a run is going on.
void threads_set_count(uint32_t count);
// Sets the count from the environment variable QM_THREADS when it holds a number, for the
// programs that measure (the console program, the tests, the benchmarks); the installer has
// nothing configured and never calls it.
void threads_set_from_environment();

// Tasks run beside the caller's thread while the caller goes on, on two threads of their own
// that no run uses (the caller may start runs meanwhile); tasks may run at the same time, and
// are waited for in the order started.
struct ThreadTask {
    void (*run)(void* context);
    void* context;
};
// The most tasks started beside and not yet waited for.
constexpr uint32_t THREADS_BESIDE_MAX = 64;
// Starts task beside; the threads start when first needed and then stay. False, with nothing
// started, where no thread can be had (or in a build without threads), then and every time
// after: the caller runs its tasks itself. Called from one thread, so that at most
// THREADS_BESIDE_MAX tasks are started and not waited for.
bool threads_beside(const ThreadTask* task);
// Waits until the earliest task started beside and not yet waited for is done: what it wrote,
// the caller reads.
void threads_beside_wait();

// Runs work.run for every item of 0..items-1 on at most threads threads (the caller's
// included), each item once, and returns when all are done. Items are taken in increasing
// order as threads come free. Called from one thread at a time.
void threads_run(const ThreadWork* work, uint32_t items, uint32_t threads);
