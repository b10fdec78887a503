#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

// Replaces the program's allocation functions; a module or plugin loaded at run time allocates
// through them too. Kept apart from the tests, so that no compiler sees a test's new and delete
// together and folds them away.
namespace {
std::atomic<long> allocations{0};
std::atomic<long> started{0};
} // namespace

long allocation_counter::Count() {
    return allocations.load();
}

void allocation_counter::Start() {
    started = allocations.load();
}

long allocation_counter::Stop() {
    return allocations.load() - started.load();
}

#if defined(__SANITIZE_ADDRESS__)
namespace {
void* allocate(std::size_t size) {
    return std::malloc(size ? size : 1);
}
void release(void* p) {
    std::free(p);
}
} // namespace
#else
// glibc's own entry points, under the names it exports for interposers.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
    ++allocations;
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    ++allocations;
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    ++allocations;
    return __libc_realloc(p, size);
}
void free(void* p) {
    __libc_free(p);
}
}

namespace {
// malloc counts it already.
void* allocate(std::size_t size) {
    return __libc_malloc(size ? size : 1);
}
void release(void* p) {
    __libc_free(p);
}
} // namespace
#endif

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    ++allocations;
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
