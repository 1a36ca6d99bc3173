// The allocation layer: a pointer to the current table, the standard library's by default.
#include "stream/alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static void* std_allocate(size_t size) { return std::malloc(size); }
static void* std_reallocate(void* block, size_t size) { return std::realloc(block, size); }
static void std_release(void* block) { std::free(block); }

static const AllocOps std_alloc_ops = {
    .allocate = std_allocate,
    .reallocate = std_reallocate,
    .release = std_release,
};

static const AllocOps* current = &std_alloc_ops;

void* alloc_new(size_t size) { return current->allocate(size ? size : 1); }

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
