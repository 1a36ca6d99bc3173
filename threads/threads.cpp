// The runs of the threads layer: items handed out by one shared counter, so that a thread that
// comes free takes the next; the caller works as thread 0 and then waits for the others.
#include "threads/threads.h"

#include <atomic>

#include "threads/thread_system.h"

namespace {
uint32_t set_count = 0; // 0: follow the cores

struct Run {
    const ThreadWork* work;
    uint32_t items;
    std::atomic<uint32_t> next;
};

struct Worker {
    Run* run;
    uint32_t number;
    ThreadHandle handle;
};

void work_on(Run* run, uint32_t number) {
    for (;;) {
        uint32_t item = run->next.fetch_add(1, std::memory_order_relaxed);
        if (item >= run->items) return;
        run->work->run(run->work->context, item, number);
    }
}

void worker_body(void* argument) {
    auto* worker = static_cast<Worker*>(argument);
    work_on(worker->run, worker->number);
}

uint32_t within_limits(uint32_t count) {
    if (count < 1) return 1;
    return count < THREADS_MAX ? count : THREADS_MAX;
}
} // namespace

uint32_t threads_cores() { return thread_system_cores(); }

uint32_t threads_count() { return within_limits(set_count != 0 ? set_count : threads_cores()); }

void threads_set_count(uint32_t count) { set_count = count; }

void threads_run(const ThreadWork* work, uint32_t items, uint32_t threads) {
    Run run;
    run.work = work;
    run.items = items;
    run.next.store(0, std::memory_order_relaxed);
    threads = within_limits(threads);
    if (threads > items) threads = items;
    Worker workers[THREADS_MAX];
    uint32_t started = 0;
    // Numbers go to the threads that did start, so they stay dense.
    for (uint32_t i = 1; i < threads; i++) {
        Worker* worker = &workers[started];
        worker->run = &run;
        worker->number = started + 1;
        worker->handle = ThreadHandle{.native = 0, .body = worker_body, .argument = worker};
        if (!thread_start(&worker->handle)) break;
        started++;
    }
    work_on(&run, 0);
    for (uint32_t i = 0; i < started; i++)
        thread_join(&workers[i].handle);
}
