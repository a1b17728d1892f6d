#pragma once

// Replaces the global operator new and delete with a malloc-backed pair that counts allocations, so
// a benchmark can report allocations per operation. Include in exactly one file of a benchmark
// program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> s_allocations{0};

} // namespace

void* operator new(size_t size) {
    s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The counting allocator hands out malloc memory, so free is its matching release.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
