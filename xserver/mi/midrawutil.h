// Small helpers the generic drawing units share: scratch arrays sized by a
// request, coordinate accumulation that cannot overflow, and the narrowing
// of spans computed in wide arithmetic to the 16-bit points of a span list.
#ifndef QZ_MI_MIDRAWUTIL_H
#define QZ_MI_MIDRAWUTIL_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "os.h"
#include "pixmapstr.h"

// The first and last row and column a span list can name.
constexpr int64_t kMiMinSpanCoordinate = -32768;
constexpr int64_t kMiMaxSpanCoordinate = 32767;

// Absolute coordinates built from relative points (CoordModePrevious) are
// held within ±2^29. Every sum and difference of two such coordinates,
// and every product the scan converters form from them, then fits in the
// arithmetic the converters use; visible pixels all lie within ±2^16.
constexpr int64_t kMiCoordinateLimit = int64_t{1} << 29;

constexpr int64_t miLimitCoordinate(int64_t value) {
    return value < -kMiCoordinateLimit ? -kMiCoordinateLimit
                                       : (value > kMiCoordinateLimit ? kMiCoordinateLimit : value);
}

// Writes the span [x, x + width) of row y as a span list entry: rows
// outside -32768..32767 are dropped, and the columns are cut to
// -32768..32767 with the width adjusted before anything is narrowed, so a
// span never wraps to the other side. An empty span inside the range is
// kept with width 0. false when the span was dropped.
constexpr bool miNarrowSpan(int64_t x, int64_t y, int64_t width, PointRecord* point, int* outWidth) {
    if (y < kMiMinSpanCoordinate || y > kMiMaxSpanCoordinate) return false;
    int64_t end = x + (width > 0 ? width : 0);
    if (x > kMiMaxSpanCoordinate || end < kMiMinSpanCoordinate) return false;
    if (x < kMiMinSpanCoordinate) x = kMiMinSpanCoordinate;
    if (end > kMiMaxSpanCoordinate + 1) end = kMiMaxSpanCoordinate + 1;
    point->x = static_cast<short>(x);
    point->y = static_cast<short>(y);
    *outWidth = static_cast<int>(end - x);
    return true;
}

// Saturating narrowing to the 16-bit signed range.
constexpr short miClampToShort(int64_t value) {
    return static_cast<short>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// A temporary array sized by a request: N items on the stack, anything
// larger from the heap. Reserve fails (and the caller draws nothing of
// that piece) when the size overflows or the heap has no room; the heap
// block is released when the scratch goes out of scope.
template <typename T, size_t N>
class MiScratch {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>,
                  "scratch items are plain records");

public:
    MiScratch() = default;
    MiScratch(const MiScratch&) = delete;
    MiScratch& operator=(const MiScratch&) = delete;
    ~MiScratch() { Xfree(heap_); }

    [[nodiscard]] bool Reserve(size_t count) {
        if (count <= N) {
            data_ = stack_;
            capacity_ = N;
            return true;
        }
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return false;
        Xfree(heap_);
        heap_ = static_cast<T*>(Xalloc(static_cast<unsigned long>(count * sizeof(T))));
        data_ = heap_;
        capacity_ = heap_ ? count : 0;
        return heap_ != nullptr;
    }
    T* data() { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    size_t capacity() const { return capacity_; }

private:
    T stack_[N];
    T* heap_ = nullptr;
    T* data_ = nullptr;
    size_t capacity_ = 0;
};

// Points and widths of a batch of spans, in one scratch each.
template <size_t N>
struct MiSpanScratch {
    MiScratch<PointRecord, N> points;
    MiScratch<int, N> widths;
    [[nodiscard]] bool Reserve(size_t count) { return points.Reserve(count) && widths.Reserve(count); }
};

#endif
