// The one allocation layer: every block the system allocates or frees goes through here,
// so that a test can install its own allocator (counting, pattern-filling, failing the Nth call).
// alloc_new(0) still returns a distinct block; every function accepts a null block where it frees.
#pragma once
#include <cstddef>

struct AllocOps {
    void* (*allocate)(size_t size);                // null on failure
    void* (*reallocate)(void* block, size_t size); // null on failure, block untouched
    void (*release)(void* block);                  // block may be null
};

// Allocates size bytes (at least one); null when memory runs out. The bytes are not cleared.
void* alloc_new(size_t size);
// The same for a block that is to be written only here and there: the standard library's
// allocator then asks for no large pages, so that memory is made only for the pages written.
void* alloc_new_sparse(size_t size);
// Allocates count * size bytes, all zero; null on overflow or when memory runs out.
void* alloc_zeroed(size_t count, size_t size);
// Resizes block (null means a new block); null on failure, and the old block stays valid.
void* alloc_resize(void* block, size_t size);
// Frees block; null is allowed.
void alloc_free(void* block);

// Installs ops as the allocator from now on; null restores the standard library's.
void alloc_use(const AllocOps* ops);
