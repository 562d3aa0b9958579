// Small helpers the generic drawing units share: scratch arrays sized by a
// request, coordinate accumulation that cannot overflow, and the narrowing
// of spans computed in wide arithmetic to the 16-bit points of a span list.
#ifndef QZ_MI_MIDRAWUTIL_H
#define QZ_MI_MIDRAWUTIL_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "graphics_context_records.h"
#include "mi/gc_procedures.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "region_records.h"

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

// A point of a point list made absolute in wide arithmetic: under
// CoordModePrevious the list's point is relative to the previous absolute
// point (the sum held within the coordinate limit), otherwise relative to
// the origin (the drawable's position, or 0).
struct MiWidePoint {
    int64_t x, y;
};
constexpr MiWidePoint miNextAbsolutePoint(int mode, MiWidePoint previous, const PointRecord& point,
                                          MiWidePoint origin) {
    if (mode == CoordModePrevious)
        return {miLimitCoordinate(previous.x + point.x), miLimitCoordinate(previous.y + point.y)};
    return {point.x + origin.x, point.y + origin.y};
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

// The box, in the coordinates of the spans handed to FillSpans (screen
// coordinates when the GC translates, else drawable ones), outside which
// drawing changes nothing: the extents of the GC's composite clip, cut to
// what a span list can name. Rows and spans outside it need never be
// computed, so a request's work follows what it can change on the screen
// and not the coordinates it names. A GC without the framebuffer private
// (a bare procedure table) gets the whole span range. Right and bottom
// edges are exclusive.
struct MiSpanBounds {
    int64_t x1, y1, x2, y2;
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
    bool MissesColumns(int64_t left, int64_t right) const { return right < x1 || left >= x2; }  // inclusive
};

inline MiSpanBounds miSpanBounds(DrawablePtr drawable, GCPtr gc) {
    MiSpanBounds b{kMiMinSpanCoordinate, kMiMinSpanCoordinate, kMiMaxSpanCoordinate + 1, kMiMaxSpanCoordinate + 1};
    if (miGCPrivateIndex < 0 || !gc->privates) return b;
    const MiGCPrivate* priv = miGetGCPrivate(gc);
    if (!priv || !priv->compositeClip) return b;
    const BoxRecord& e = priv->compositeClip->extents;
    int64_t dx = 0, dy = 0;
    if (!gc->translateToDrawable) {
        dx = drawable->x;
        dy = drawable->y;
    }
    b.x1 = e.x1 - dx > b.x1 ? e.x1 - dx : b.x1;
    b.y1 = e.y1 - dy > b.y1 ? e.y1 - dy : b.y1;
    b.x2 = e.x2 - dx < b.x2 ? e.x2 - dx : b.x2;
    b.y2 = e.y2 - dy < b.y2 ? e.y2 - dy : b.y2;
    return b;
}

// Writes the span [x, x + width) of row y cut to the bounds' columns (the
// row is the caller's to check); false when nothing of it is inside. An
// empty span at a column inside them is kept with width 0, as the polygon
// converters send one where two sides meet.
constexpr bool miCutSpanToColumns(const MiSpanBounds& bounds, int64_t x, int64_t y, int64_t width, PointRecord* point,
                                  int* outWidth) {
    if (width <= 0) {
        if (x < bounds.x1 || x >= bounds.x2) return false;
        return miNarrowSpan(x, y, 0, point, outWidth);
    }
    const int64_t end = x + width < bounds.x2 ? x + width : bounds.x2;
    if (x < bounds.x1) x = bounds.x1;
    if (end <= x) return false;
    return miNarrowSpan(x, y, end - x, point, outWidth);
}

// Saturating narrowing to the 16-bit signed range.
constexpr short miClampToShort(int64_t value) {
    return static_cast<short>(value < -32768 ? -32768 : (value > 32767 ? 32767 : value));
}

// A box in 16-bit coordinates from wide edges, each cut to the range.
constexpr BoxRecord miClampedBox(int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    return BoxRecord{miClampToShort(x1), miClampToShort(y1), miClampToShort(x2), miClampToShort(y2)};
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
