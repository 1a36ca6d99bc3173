// The allocation layer: a pointer to the current table, the standard library's by default.
#include "stream/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>

// Blocks of megabytes (a member, a file) are filled right after they are made, and first touches
// of fresh memory cost the kernel a page fault per 4 KiB page. Where the kernel backs memory
// with 2 MiB pages only on request, such a block starts on a 2 MiB boundary and asks for them:
// one fault per 2 MiB. Only the whole 2 MiB pages inside the block are asked for, so nothing
// past the block's own bytes becomes resident.
constexpr size_t LARGE_PAGE = size_t{2} << 20;

static void ask_for_large_pages(void* block, size_t size) {
    auto start = reinterpret_cast<uintptr_t>(block);
    uintptr_t first = (start + LARGE_PAGE - 1) & ~uintptr_t{LARGE_PAGE - 1};
    uintptr_t end = (start + size) & ~uintptr_t{LARGE_PAGE - 1};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): page boundaries are computed as integers.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

static void* std_allocate(size_t size) {
    if (size < LARGE_PAGE) return std::malloc(size);
    void* block = nullptr;
    if (posix_memalign(&block, LARGE_PAGE, size) != 0) return nullptr;
    ask_for_large_pages(block, size);
    return block;
}

static void* std_reallocate(void* block, size_t size) {
    void* moved = std::realloc(block, size);
    if (moved && size >= LARGE_PAGE) ask_for_large_pages(moved, size);
    return moved;
}
#else
static void* std_allocate(size_t size) { return std::malloc(size); }
static void* std_reallocate(void* block, size_t size) { return std::realloc(block, size); }
#endif
static void std_release(void* block) { std::free(block); }

static const AllocOps std_alloc_ops = {
    .allocate = std_allocate,
    .reallocate = std_reallocate,
    .release = std_release,
};

static const AllocOps* current = &std_alloc_ops;

void* alloc_new(size_t size) { return current->allocate(size ? size : 1); }

void* alloc_new_sparse(size_t size) {
    return current == &std_alloc_ops ? std::malloc(size ? size : 1) : alloc_new(size);
}

void* alloc_zeroed(size_t count, size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    void* block = alloc_new(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

void* alloc_resize(void* block, size_t size) {
    if (!block) return alloc_new(size);
    return current->reallocate(block, size ? size : 1);
}

void alloc_free(void* block) {
    if (block) current->release(block);
}

void alloc_use(const AllocOps* ops) { current = ops ? ops : &std_alloc_ops; }
