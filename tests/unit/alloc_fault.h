// Allocation fault injection for unit tests of units that allocate through
// Xalloc/Xrealloc. Include it in exactly one file of a test program: it
// defines the allocator's procedures (Xalloc, Xrealloc, Xfree and the rest)
// over malloc. The test program's definitions come ahead of the shared
// core's, so the core's own allocations come here as well.
#ifndef QZ_TESTS_UNIT_ALLOC_FAULT_H
#define QZ_TESTS_UNIT_ALLOC_FAULT_H

#include <cstdlib>
#include <cstring>

namespace allocfault {

inline long countdown = 0;  // 0: off; n: the n-th allocation from now fails
inline long failures = 0;   // failures injected so far

// Makes the n-th Xalloc/Xrealloc from now return null (n >= 1); 0 turns it off.
inline void FailNth(long n) {
    countdown = n;
}
inline long Injected() {
    return failures;
}

inline bool ShouldFail() {
    if (countdown <= 0) return false;
    if (--countdown != 0) return false;
    ++failures;
    return true;
}

}  // namespace allocfault

extern "C" {
[[gnu::weak]] void* Xalloc(unsigned long count) {
    if (allocfault::ShouldFail()) return nullptr;
    return std::malloc(count ? count : 1);
}
[[gnu::weak]] void* Xrealloc(void* ptr, unsigned long count) {
    if (allocfault::ShouldFail()) return nullptr;
    return std::realloc(ptr, count ? count : 1);
}
[[gnu::weak]] void Xfree(void* ptr) {
    std::free(ptr);
}
[[gnu::weak]] void* Xcalloc(unsigned long count) {
    void* p = Xalloc(count);
    if (p) std::memset(p, 0, count ? count : 1);
    return p;
}
[[gnu::weak]] void* XNFalloc(long count) {
    return count < 1 ? nullptr : std::malloc(static_cast<size_t>(count));
}
[[gnu::weak]] void* XNFrealloc(void* ptr, unsigned long count) {
    return std::realloc(ptr, count ? count : 1);
}
}
[[gnu::weak]] void OsInitAllocator() {}

#endif
