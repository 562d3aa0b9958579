// Counters that show how much work a drawing did beyond what it can change:
// the peak-allocation counter, and a drawable and GC whose composite clip is a
// chosen box and whose FillSpans, PolyFillRect and PolyPoint count every
// call, every span or rectangle that misses the clip's extents or reaches
// beyond them and every call that brings nothing, and paint a pixel grid
// for comparisons.
// Include it in exactly one file of a test program (it defines the
// allocator), and not together with alloc_fault.h.
#ifndef QZ_TESTS_UNIT_DRAW_BOUNDS_H
#define QZ_TESTS_UNIT_DRAW_BOUNDS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics_context_records.h"
#include "peak_alloc.h"
#include "mi/gc_procedures.h"
#include "mi/screen_init.h"
#include "pixmap_records.h"
#include "region_records.h"
#include "screen_records.h"

namespace drawbounds {

// ---- A clipped drawable that counts ----------------------------------------------

struct Counts {
    long calls = 0;       // FillSpans, PolyFillRect and PolyPoint calls
    long emptyCalls = 0;  // calls that brought no span, rectangle or point
    long spans = 0;       // spans, rectangles and points
    long outside = 0;     // of those, ones wholly outside the clip's extents
    long beyond = 0;      // of those, non-empty ones not wholly inside them
    long pixels = 0;      // pixels handed over inside the clip
};

// A depth-8 drawable of width x height at (originX, originY) on the
// screen, whose GC
// (GXcopy, foreground 1, background 2, translating) has the composite clip
// `clip` (screen coordinates): every drawing procedure that checks the
// clip's extents sees it. The grid, in screen coordinates from the screen
// origin, holds the last pixel value painted inside the clip.
class ClippedScene {
public:
    ClippedScene(int width, int height, BoxRecord clip, int originX = 0, int originY = 0)
        : width_(originX + width), height_(originY + height) {
        self_ = this;
        drawable_.kind = originX || originY ? DRAWABLE_WINDOW : DRAWABLE_PIXMAP;
        drawable_.x = static_cast<INT16>(originX);
        drawable_.y = static_cast<INT16>(originY);
        drawable_.depth = 8;
        drawable_.bitsPerPixel = 8;
        drawable_.width = static_cast<CARD16>(width);
        drawable_.height = static_cast<CARD16>(height);
        drawable_.screen = &screen_;
        drawable_.serialNumber = 1;
        screen_.privates = screenPrivates_;
        miZeroLineScreenIndex = 0;
        miRegisterGCPrivateIndex(0);
        region_.extents = clip;
        region_.data = nullptr;
        gcPrivate_.compositeClip = &region_;
        gcPrivates_[0].ptr = &gcPrivate_;
        gc_.privates = gcPrivates_;
        gc_.screen = &screen_;
        gc_.depth = 8;
        gc_.alu = GXcopy;
        gc_.planeMask = ~0u;
        gc_.foreground = 1;
        gc_.background = 2;
        gc_.lineStyle = LineSolid;
        gc_.capStyle = CapButt;
        gc_.joinStyle = JoinMiter;
        gc_.fillStyle = FillSolid;
        gc_.translateToDrawable = 1;
        gc_.dashes = dashes_.data();
        gc_.dashCount = static_cast<CARD16>(dashes_.size());
        gc_.funcs = &kFuncs;
        ops_ = MakeOps();
        gc_.ops = &ops_;
        gc_.serialNumber = drawable_.serialNumber;
        grid_.assign(static_cast<size_t>(width_) * height_, 0);
    }
    ~ClippedScene() { self_ = nullptr; }
    ClippedScene(const ClippedScene&) = delete;
    ClippedScene& operator=(const ClippedScene&) = delete;

    DrawablePtr drawable() { return &drawable_; }
    GCPtr gc() { return &gc_; }
    GCOps* ops() { return &ops_; }
    const BoxRecord& clip() const { return region_.extents; }
    void SetDashes(std::vector<unsigned char> dashes, int offset = 0) {
        dashes_ = std::move(dashes);
        gc_.dashes = dashes_.data();
        gc_.dashCount = static_cast<CARD16>(dashes_.size());
        gc_.dashOffset = static_cast<CARD16>(offset);
    }
    void Clear() {
        counts = Counts{};
        std::fill(grid_.begin(), grid_.end(), 0);
    }
    // The value last painted at (x, y) inside the clip, 0 when none.
    uint8_t At(int x, int y) const { return grid_[static_cast<size_t>(y) * width_ + x]; }

    Counts counts;

private:
    // Counts a span or rectangle (screen coordinates); whether any of it
    // lies inside the clip's extents.
    bool Take(int64_t x, int64_t y, int64_t width, int64_t height) {
        const BoxRecord& c = region_.extents;
        ++counts.spans;
        if (width <= 0 || height <= 0) {
            ++counts.outside;
            return false;
        }
        if (x < c.x1 || y < c.y1 || x + width > c.x2 || y + height > c.y2) ++counts.beyond;
        if (y + height <= c.y1 || y >= c.y2 || x + width <= c.x1 || x >= c.x2) {
            ++counts.outside;
            return false;
        }
        return true;
    }
    void Row(int64_t x, int64_t y, int64_t width) {
        if (Take(x, y, width, 1)) Paint(x, y, width);
    }
    // Paints what of the span lies inside the clip and the grid.
    void Paint(int64_t x, int64_t y, int64_t width) {
        const BoxRecord& c = region_.extents;
        if (y < c.y1 || y >= c.y2 || y < 0 || y >= height_) return;
        int64_t from = std::max<int64_t>({x, c.x1, 0});
        int64_t to = std::min<int64_t>({x + width, c.x2, width_});
        for (int64_t i = from; i < to; ++i)
            grid_[static_cast<size_t>(y) * width_ + static_cast<size_t>(i)] = static_cast<uint8_t>(gc_.foreground);
        counts.pixels += std::max<int64_t>(0, to - from);
    }
    void Call(int n) {
        ++counts.calls;
        if (n <= 0) ++counts.emptyCalls;
    }

    static void CountFillSpans(DrawablePtr, GCPtr, int n, DDXPointPtr points, int* widths, int) {
        self_->Call(n);
        for (int i = 0; i < n; ++i) self_->Row(points[i].x, points[i].y, widths[i]);
    }
    // Rectangles come in drawable coordinates.
    static void CountPolyFillRect(DrawablePtr drawable, GCPtr gc, int n, xRectangle* rects) {
        self_->Call(n);
        const int64_t dx = gc->translateToDrawable ? drawable->x : 0, dy = gc->translateToDrawable ? drawable->y : 0;
        for (int i = 0; i < n; ++i) {
            const xRectangle& r = rects[i];
            if (!self_->Take(r.x + dx, r.y + dy, r.width, r.height)) continue;
            for (int y = 0; y < r.height; ++y) self_->Paint(r.x + dx, r.y + dy + y, r.width);
        }
    }
    static void CountPolyPoint(DrawablePtr, GCPtr, int, int n, DDXPointPtr points) {
        self_->Call(n);
        for (int i = 0; i < n; ++i) self_->Row(points[i].x, points[i].y, 1);
    }
    static void NoValidate(GCPtr, CARD32, DrawablePtr) {}
    static void NoChange(GCPtr, CARD32) {}
    static constexpr GCFuncs kFuncs = {NoValidate, NoChange, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
    static GCOps MakeOps() {
        GCOps ops{};
        ops.FillSpans = CountFillSpans;
        ops.PolyFillRect = CountPolyFillRect;
        ops.PolyPoint = CountPolyPoint;
        return ops;
    }

    static inline ClippedScene* self_ = nullptr;
    int width_, height_;
    DrawableHeader drawable_{};
    ScreenRecord screen_{};
    PrivateSlot screenPrivates_[1] = {};
    PrivateSlot gcPrivates_[1] = {};
    MiGCPrivate gcPrivate_{};
    RegionRecord region_{};
    GCRecord gc_{};
    GCOps ops_{};
    std::vector<unsigned char> dashes_{8, 4};
    std::vector<uint8_t> grid_;
};

}  // namespace drawbounds

#endif
