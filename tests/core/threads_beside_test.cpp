// Tasks beside the caller's thread: each runs once and what it wrote is there after its wait,
// the waits taken in the order started, with as many started ahead as the layer allows and runs
// of the threads layer made meanwhile. Without a thread beside (a build without threads) the
// caller runs them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "threads/threads.h"

namespace {

struct Step {
    uint32_t number;
    uint32_t runs; // times it ran
    uint64_t sum;  // work of its own, read by the caller after its wait
};

void run_step(void* context) {
    auto* step = static_cast<Step*>(context);
    step->runs++;
    uint64_t sum = 0;
    for (uint32_t i = 0; i <= step->number * 100; ++i)
        sum += i;
    step->sum = sum;
}

struct Items {
    uint32_t done[64];
};

void run_item(void* context, uint32_t item, uint32_t) {
    static_cast<Items*>(context)->done[item] += 1;
}

TEST(ThreadsBeside, TasksRunOnceAndAreWaitedForInOrder) {
    const uint32_t total = 3 * THREADS_BESIDE_MAX + 5;
    std::vector<Step> steps(total);
    std::vector<ThreadTask> tasks(total);
    uint32_t started = 0;
    uint32_t waited = 0;
    Items items = {};
    const ThreadWork work = {.run = run_item, .context = &items};
    uint32_t runs = 0;
    bool beside = true;
    // Started in waves of up to the most allowed ahead, each wait taking the earliest.
    while (waited < total) {
        while (started < total && started - waited < THREADS_BESIDE_MAX) {
            steps[started] = Step{.number = started, .runs = 0, .sum = 0};
            tasks[started] = ThreadTask{.run = run_step, .context = &steps[started]};
            beside = threads_beside(&tasks[started]);
            if (!beside) run_step(&steps[started]);
            started++;
        }
        // A run of the threads layer while tasks are beside.
        threads_run(&work, 64, THREADS_MAX);
        runs++;
        const uint32_t upto = waited + (started - waited + 1) / 2;
        for (; waited < upto; ++waited) {
            if (beside) threads_beside_wait();
            const Step& step = steps[waited];
            EXPECT_EQ(step.runs, 1u) << "task " << waited << " not done, or done twice";
            const uint64_t n = uint64_t{step.number} * 100;
            EXPECT_EQ(step.sum, n * (n + 1) / 2) << "task " << waited;
        }
    }
    for (uint32_t item = 0; item < 64; ++item)
        EXPECT_EQ(items.done[item], runs) << "item " << item;
}

} // namespace
