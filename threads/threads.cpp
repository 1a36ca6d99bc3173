// The runs of the threads layer: items handed out by one shared counter, so that a thread that
// comes free takes the next; the caller works as thread 0 and then waits for the others, which
// stay, waiting for the next run.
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

// The workers, started the first time a run needs them and kept for the life of the process:
// starting threads for every run costs more than a small member's whole encoding. Each waits
// on its own semaphore for a run, works on it, and posts `finished`.
struct Worker {
    uint32_t number;
    ThreadSemaphore go;
    ThreadHandle handle;
};

Worker workers[THREADS_MAX - 1];
uint32_t worker_count = 0;
ThreadSemaphore finished;
bool finished_ready = false;
Run* current = nullptr; // set before the workers are let go, read by them after

void work_on(Run* run, uint32_t number) {
    for (;;) {
        uint32_t item = run->next.fetch_add(1, std::memory_order_relaxed);
        if (item >= run->items) return;
        run->work->run(run->work->context, item, number);
    }
}

void worker_body(void* argument) {
    auto* worker = static_cast<Worker*>(argument);
    for (;;) {
        thread_semaphore_wait(&worker->go);
        work_on(current, worker->number);
        thread_semaphore_post(&finished);
    }
}

// Starts workers until there are wanted of them or one cannot be had; returns how many there are.
uint32_t workers_for(uint32_t wanted) {
    if (!finished_ready) {
        if (!thread_semaphore_init(&finished)) return 0;
        finished_ready = true;
    }
    while (worker_count < wanted) {
        Worker* worker = &workers[worker_count];
        worker->number = worker_count + 1;
        worker->handle = ThreadHandle{.body = worker_body, .argument = worker};
        if (!thread_semaphore_init(&worker->go) || !thread_start(&worker->handle)) break;
        worker_count++;
    }
    return worker_count < wanted ? worker_count : wanted;
}

// The threads beside: task k goes to thread k % count, which waits on its `go` for each of its
// tasks, runs them in their order and posts the task's slot in `done` after each. Only the
// caller writes `started`, `waited` and the task slots; a slot is written again only after its
// task was waited for.
constexpr uint32_t BESIDE_THREADS = 2;

struct BesideThread {
    ThreadSemaphore go;
    ThreadHandle handle;
    uint32_t next; // the task it runs next
};

struct Beside {
    BesideThread threads[BESIDE_THREADS];
    ThreadSemaphore done[THREADS_BESIDE_MAX];
    const ThreadTask* tasks[THREADS_BESIDE_MAX];
    uint32_t count; // threads started
    uint32_t started;
    uint32_t waited;
    bool tried; // a start was tried: never again
};

Beside beside;

void beside_body(void* argument) {
    auto* self = static_cast<BesideThread*>(argument);
    for (;;) {
        thread_semaphore_wait(&self->go);
        const uint32_t slot = self->next % THREADS_BESIDE_MAX;
        self->next += beside.count;
        beside.tasks[slot]->run(beside.tasks[slot]->context);
        thread_semaphore_post(&beside.done[slot]);
    }
}

bool beside_ready() {
    if (beside.tried) return beside.count > 0;
    beside.tried = true;
    for (ThreadSemaphore& done : beside.done)
        if (!thread_semaphore_init(&done)) return false;
    // Each thread learns the count when its first task comes, after the last one started.
    for (uint32_t i = 0; i < BESIDE_THREADS; ++i) {
        BesideThread* thread = &beside.threads[i];
        thread->next = i;
        thread->handle = ThreadHandle{.body = beside_body, .argument = thread};
        if (!thread_semaphore_init(&thread->go) || !thread_start(&thread->handle)) break;
        beside.count++;
    }
    return beside.count > 0;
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
    const uint32_t helpers = threads > 1 ? workers_for(threads - 1) : 0;
    // cppcheck-suppress danglingLifetime ; every worker is done with run before this returns
    current = &run;
    for (uint32_t i = 0; i < helpers; i++)
        thread_semaphore_post(&workers[i].go);
    work_on(&run, 0);
    for (uint32_t i = 0; i < helpers; i++)
        thread_semaphore_wait(&finished);
    current = nullptr;
}

bool threads_beside(const ThreadTask* task) {
    if (!beside_ready()) return false;
    const uint32_t k = beside.started++;
    beside.tasks[k % THREADS_BESIDE_MAX] = task;
    thread_semaphore_post(&beside.threads[k % beside.count].go);
    return true;
}

void threads_beside_wait() {
    thread_semaphore_wait(&beside.done[beside.waited++ % THREADS_BESIDE_MAX]);
}
