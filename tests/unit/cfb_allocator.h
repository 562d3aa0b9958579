// The allocator of an eight-bit framebuffer test program, with a countdown
// that makes one allocation fail. It defines the allocator's procedures;
// the test program's definitions come ahead of the shared core's, so the
// core's own allocations come here as well. Include it in exactly one file
// of a test program.
#ifndef QZ_TESTS_UNIT_CFB_ALLOCATOR_H
#define QZ_TESTS_UNIT_CFB_ALLOCATOR_H

#include <cstdlib>

#include "os.h"

namespace allocfault {
inline long countdown = 0;  // 0: off; n: the n-th allocation from now fails
inline long failures = 0;   // failures injected so far
inline void FailNth(long n) {
    countdown = n;
}
inline long Injected() {
    return failures;
}
inline bool ShouldFail() {
    if (countdown <= 0 || --countdown != 0) return false;
    ++failures;
    return true;
}
}  // namespace allocfault

void OsInitAllocator() {}
extern "C" {
void* Xalloc(unsigned long count) {
    return allocfault::ShouldFail() ? nullptr : std::malloc(count ? count : 1);
}
void* Xrealloc(void* ptr, unsigned long count) {
    return allocfault::ShouldFail() ? nullptr : std::realloc(ptr, count ? count : 1);
}
void Xfree(void* ptr) {
    std::free(ptr);
}
void* Xcalloc(unsigned long count) {
    return allocfault::ShouldFail() ? nullptr : std::calloc(1, count ? count : 1);
}
void* XNFalloc(long count) {
    return std::malloc(count > 0 ? static_cast<size_t>(count) : 1);
}
void* XNFrealloc(void* ptr, unsigned long count) {
    return std::realloc(ptr, count ? count : 1);
}
}

#endif
