// The tests' allocator. Each block carries a small header with a magic word and its size, so
// that frees of foreign or already freed blocks are noticed.
#include "tests/support/tracking_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stream/alloc.h"

// Hands out malloc blocks that sit behind a header, and keeps the counters in tracking current as
// blocks are made, moved and freed. Code under test reaches the callbacks through the table that
// tracking_reset installs. That reset also clears the failure settings, so tracking_fail_at has to
// come after it, as in alloc_sweep, which moves the failing allocation one further with each run.
TrackingAlloc tracking;

namespace {

constexpr uint32_t LIVE_MAGIC = 0x51A110C8u;
constexpr uint32_t DEAD_MAGIC = 0xDEADB10Cu;
constexpr unsigned char FILL = 0xA5;

// The alignment pads the header to a multiple of 16 bytes, so the caller's block right after it is
// as well aligned for 16 as the malloc result.
struct alignas(16) BlockHeader {
    uint32_t magic;
    size_t size;
};

// Counts the call before comparing, which makes fail_at 1-based: with fail_at 3, calls 1 and 2
// pass and 3 fails; call 4 fails only if fail_after is set.
bool should_fail() {
    tracking.calls++;
    if (tracking.fail_at == 0) return false;
    if (tracking.calls == tracking.fail_at) return true;
    return tracking.fail_after && tracking.calls > tracking.fail_at;
}

BlockHeader* header_of(void* block) { return static_cast<BlockHeader*>(block) - 1; }

void count_bytes(size_t added, size_t removed) {
    tracking.bytes = tracking.bytes + added - removed;
    if (tracking.bytes > tracking.peak_bytes) tracking.peak_bytes = tracking.bytes;
}

void* t_allocate(size_t size) {
    if (should_fail()) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!h) return nullptr;
    h->magic = LIVE_MAGIC;
    h->size = size;
    std::memset(h + 1, FILL, size);
    tracking.live++;
    count_bytes(size, 0);
    return h + 1;
}

// Always moves to a new block, and leaves the old one intact and live when the allocation fails.
// The number of live blocks stays the same.
void* t_reallocate(void* block, size_t size) {
    BlockHeader* old = header_of(block);
    if (old->magic != LIVE_MAGIC) {
        tracking.bad_frees++;
        return nullptr;
    }
    if (should_fail()) return nullptr;
    auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!h) return nullptr;
    h->magic = LIVE_MAGIC;
    h->size = size;
    std::memset(h + 1, FILL, size);
    // Growing from 8 to 20 bytes copies 8 and leaves 12 of FILL; shrinking from 20 to 8 copies 8.
    std::memcpy(h + 1, old + 1, old->size < size ? old->size : size);
    count_bytes(size, old->size);
    old->magic = DEAD_MAGIC;
    std::free(old);
    return h + 1;
}

void t_release(void* block) {
    BlockHeader* h = header_of(block);
    if (h->magic != LIVE_MAGIC) {
        tracking.bad_frees++;
        return;
    }
    h->magic = DEAD_MAGIC;
    tracking.live--;
    count_bytes(0, h->size);
    std::free(h);
}

const AllocOps tracking_ops = {
    .allocate = t_allocate,
    .reallocate = t_reallocate,
    .release = t_release,
};

} // namespace

void tracking_reset() {
    tracking = TrackingAlloc{};
    alloc_use(&tracking_ops);
}

void tracking_fail_at(long n, bool sticky) {
    tracking.calls = 0;
    tracking.fail_at = n;
    tracking.fail_after = sticky;
}

long alloc_sweep(const std::function<bool()>& op, bool sticky, bool tolerant) {
    for (long n = 1; n < 100000; n++) {
        tracking_reset();
        tracking_fail_at(n, sticky);
        bool ok = op();
        // A failed call is counted too, so this holds exactly when the run got as far as
        // allocation n. An op with 3 allocations is hit in runs 1 to 3; run 4 ends the sweep and
        // returns 3.
        bool injected = tracking.calls >= n;
        EXPECT_EQ(tracking.live, 0) << "blocks left live with allocation " << n << " failing";
        EXPECT_EQ(tracking.bad_frees, 0) << "bad free with allocation " << n << " failing";
        if (!injected) {
            EXPECT_TRUE(ok) << "operation failed with no allocation failing";
            long used = tracking.calls;
            tracking_reset();
            return used;
        }
        if (!tolerant) {
            EXPECT_FALSE(ok) << "success reported with allocation " << n << " failing";
        }
        if (::testing::Test::HasFailure()) {
            tracking_reset();
            return -1;
        }
    }
    ADD_FAILURE() << "sweep did not finish";
    tracking_reset();
    return -1;
}
