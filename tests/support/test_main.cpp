// Test entry: every test starts with the tracking allocator installed and its counters cleared.
#include <gtest/gtest.h>

#include "tests/support/tracking_alloc.h"
#include "threads/threads.h"

namespace {
class TrackingListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { tracking_reset(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        if (tracking.live != 0 || tracking.bad_frees != 0)
            ADD_FAILURE() << tracking.live << " blocks live, " << tracking.bad_frees
                          << " bad frees at the end of the test";
    }
};
} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The tests run with the threads the machine has, or those QM_THREADS sets.
    threads_set_from_environment();
    ::testing::UnitTest::GetInstance()->listeners().Append(new TrackingListener);
    return RUN_ALL_TESTS();
}
