// Allocation fault injection for unit tests of units that allocate through
// Xalloc/Xrealloc. Include it in exactly one file of a test program: it
// defines the allocator as weak symbols over malloc, so the program uses
// these unless the OS layer's allocator is linked in for another reason, in
// which case FailNth never fires and Injected() tells the test so.
#ifndef QZ_TESTS_UNIT_ALLOC_FAULT_H
#define QZ_TESTS_UNIT_ALLOC_FAULT_H

#include <cstdlib>

namespace allocfault {

inline long countdown = 0;      // 0: off; n: the n-th allocation from now fails
inline long failures = 0;       // failures injected so far

// Makes the n-th Xalloc/Xrealloc from now return null (n >= 1); 0 turns it off.
inline void FailNth(long n) { countdown = n; }
inline long Injected() { return failures; }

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
[[gnu::weak]] void Xfree(void* ptr) { std::free(ptr); }
}

#endif
