// The tests' allocator: counts live blocks, fills new blocks with a non-zero pattern, catches
// bad frees, and can fail the Nth allocation (once, or from then on).
#pragma once
#include <cstddef>
#include <functional>

struct TrackingAlloc {
    long live;         // blocks allocated and not yet freed
    long calls;        // allocation calls (allocate and reallocate) since the last reset
    long fail_at;      // 1-based call that fails; 0 for none
    bool fail_after;   // also fail every call after fail_at
    long bad_frees;    // frees of blocks this allocator does not know
    size_t bytes;      // bytes in live blocks
    size_t peak_bytes; // the most there were since the last reset
};

extern TrackingAlloc tracking;

// Installs the tracking allocator with counters cleared (fail_at 0); called by every test.
void tracking_reset();
// Fails call n (1-based) and, when sticky, every later one.
void tracking_fail_at(long n, bool sticky = false);

// Runs op with allocation n failing, for n = 1, 2, ..., until op reports success with no failure
// injected. After every run, checks (GoogleTest expectations) that no block is live. op returns
// true on success and must release whatever it made; when an injected failure occurred, op must
// report failure unless `tolerant` (the operation may then legitimately succeed another way).
// Returns the number of allocations of the successful run.
long alloc_sweep(const std::function<bool()>& op, bool sticky = false, bool tolerant = false);
