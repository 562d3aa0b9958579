// An allocator (Xalloc and the rest over malloc) that keeps the live and
// the peak number of bytes, for tests that bound what a drawing allocates.
// Include it in exactly one file of a test program (it defines the
// allocator's procedures), and not together with alloc_fault.h.
#ifndef QZ_TESTS_UNIT_PEAK_ALLOC_H
#define QZ_TESTS_UNIT_PEAK_ALLOC_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace peakalloc {

inline int64_t liveBytes = 0;
inline int64_t peakBytes = 0;

// Starts a measurement: the peak becomes what is live now.
inline void ResetPeak() {
    peakBytes = liveBytes;
}
// Bytes allocated at the peak since ResetPeak beyond `baseline` (what was
// live then).
inline int64_t PeakSince(int64_t baseline) {
    return peakBytes > baseline ? peakBytes - baseline : 0;
}

// Each block carries its size in front, aligned for any record.
constexpr size_t kHeader = alignof(std::max_align_t);

inline void* Allocate(size_t count) {
    auto* raw = static_cast<unsigned char*>(std::malloc(count + kHeader));
    if (!raw) return nullptr;
    std::memcpy(raw, &count, sizeof count);
    liveBytes += static_cast<int64_t>(count);
    peakBytes = std::max(peakBytes, liveBytes);
    return raw + kHeader;
}
inline void Release(void* ptr) {
    if (!ptr) return;
    auto* raw = static_cast<unsigned char*>(ptr) - kHeader;
    size_t count;
    std::memcpy(&count, raw, sizeof count);
    liveBytes -= static_cast<int64_t>(count);
    std::free(raw);
}
inline void* Reallocate(void* ptr, size_t count) {
    if (!ptr) return Allocate(count);
    auto* raw = static_cast<unsigned char*>(ptr) - kHeader;
    size_t old;
    std::memcpy(&old, raw, sizeof old);
    auto* fresh = static_cast<unsigned char*>(std::realloc(raw, count + kHeader));
    if (!fresh) return nullptr;
    std::memcpy(fresh, &count, sizeof count);
    liveBytes += static_cast<int64_t>(count) - static_cast<int64_t>(old);
    peakBytes = std::max(peakBytes, liveBytes);
    return fresh + kHeader;
}

}  // namespace peakalloc

extern "C" {
[[gnu::weak]] void* Xalloc(unsigned long count) {
    return peakalloc::Allocate(count);
}
[[gnu::weak]] void* Xrealloc(void* ptr, unsigned long count) {
    return peakalloc::Reallocate(ptr, count);
}
[[gnu::weak]] void Xfree(void* ptr) {
    peakalloc::Release(ptr);
}
[[gnu::weak]] void* Xcalloc(unsigned long count) {
    void* p = peakalloc::Allocate(count);
    if (p) std::memset(p, 0, count);
    return p;
}
[[gnu::weak]] void* XNFalloc(long count) {
    return count < 1 ? nullptr : peakalloc::Allocate(static_cast<size_t>(count));
}
[[gnu::weak]] void* XNFrealloc(void* ptr, unsigned long count) {
    return peakalloc::Reallocate(ptr, count);
}
}
[[gnu::weak]] void OsInitAllocator() {}

#endif
