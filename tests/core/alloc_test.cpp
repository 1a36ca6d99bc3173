// The allocation layer and the tests' tracking allocator that stands behind it.
#include <cstdint>
#include <gtest/gtest.h>

#include "stream/alloc.h"
#include "tests/support/tracking_alloc.h"

TEST(Alloc, TracksFillsAndFails) {
    auto* p = static_cast<unsigned char*>(alloc_new(8));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tracking.live, 1);
    EXPECT_EQ(p[0], 0xA5); // never zero: nothing may rely on fresh memory being cleared
    p = static_cast<unsigned char*>(alloc_resize(p, 64));
    ASSERT_NE(p, nullptr);
    alloc_free(p);
    alloc_free(nullptr);
    EXPECT_EQ(tracking.live, 0);

    tracking_fail_at(2);
    void* a = alloc_new(1);
    EXPECT_EQ(alloc_new(1), nullptr);
    void* c = alloc_new(1);
    EXPECT_NE(c, nullptr); // a single failure, not sticky
    alloc_free(a);
    alloc_free(c);

    tracking_fail_at(1, true);
    EXPECT_EQ(alloc_new(1), nullptr);
    EXPECT_EQ(alloc_zeroed(2, 2), nullptr);
    tracking_reset();
    EXPECT_EQ(alloc_zeroed(SIZE_MAX / 2, 4), nullptr); // overflowing product
}

TEST(Alloc, SweepFindsEveryFailurePoint) {
    // Three allocations, each failure reported: the sweep runs the op four times.
    int runs = 0;
    long used = alloc_sweep([&] {
        runs++;
        void* a = alloc_new(4);
        void* b = a ? alloc_new(4) : nullptr;
        void* c = b ? alloc_new(4) : nullptr;
        bool ok = c != nullptr;
        alloc_free(a);
        alloc_free(b);
        alloc_free(c);
        return ok;
    });
    EXPECT_EQ(used, 3);
    EXPECT_EQ(runs, 4);
}
