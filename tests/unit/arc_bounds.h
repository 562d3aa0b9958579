// What a drawing costs outside what it can change: the peak-allocation
// counter, a drawable whose GC carries a composite clip
// and whose FillSpans and PolyFillRect count what they are handed (and
// what of it lies outside the clip's extents), and the bounds of an arc
// piece's path. Include it in exactly one file of a test program and not
// together with alloc_fault.h: it defines the allocator's procedures.
#ifndef QZ_TESTS_UNIT_ARC_BOUNDS_H
#define QZ_TESTS_UNIT_ARC_BOUNDS_H

#include <X11/Xprotostr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gcstruct.h"
#include "peak_alloc.h"
#include "mi/miarc.h"
#include "mi/migc.h"
#include "pixmapstr.h"
#include "regionstr.h"
#include "scrnintstr.h"

namespace arcbounds {

// ---- Counting drawable ----------------------------------------------------------
struct Counts {
    int64_t calls = 0, spans = 0, pixels = 0;
    int64_t outside = 0;        // spans or rectangles reaching outside the clip's extents
};

inline Counts counts;
inline BoxRecord clipBox{};     // screen coordinates

inline bool Inside(int64_t x, int64_t y, int64_t width, int64_t height) {
    return x >= clipBox.x1 && y >= clipBox.y1 && x + width <= clipBox.x2 && y + height <= clipBox.y2;
}
inline void CountFillSpans(DrawablePtr, GCPtr, int n, DDXPointPtr points, int* widths, int) {
    ++counts.calls;
    for (int i = 0; i < n; ++i) {
        ++counts.spans;
        counts.pixels += widths[i];
        if (widths[i] > 0 && !Inside(points[i].x, points[i].y, widths[i], 1)) ++counts.outside;
    }
}
inline void CountPolyFillRect(DrawablePtr drawable, GCPtr gc, int n, xRectangle* rects) {
    ++counts.calls;
    int64_t dx = gc->translateToDrawable ? drawable->x : 0, dy = gc->translateToDrawable ? drawable->y : 0;
    for (int i = 0; i < n; ++i) {
        ++counts.spans;
        counts.pixels += int64_t{rects[i].width} * rects[i].height;
        if (!Inside(rects[i].x + dx, rects[i].y + dy, rects[i].width, rects[i].height)) ++counts.outside;
    }
}
inline void NoValidate(GCPtr, CARD32, DrawablePtr) {}
inline void NoChange(GCPtr, CARD32) {}
inline const GCFuncs kFuncs = {NoValidate, NoChange, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
inline GCOps MakeOps() {
    GCOps ops{};
    ops.FillSpans = CountFillSpans;
    ops.PolyFillRect = CountPolyFillRect;
    return ops;
}
inline const GCOps kOps = MakeOps();

// A mapped window of width x height at (x, y) on the screen, drawn through
// a GC whose composite clip is `clip` (screen coordinates; the window's
// own rectangle when empty). The GC: GXcopy, foreground 1, background 2,
// dashes {4, 4}.
struct Window {
    ScreenRecord screen{};
    DrawableHeader drawable{};
    GCRecord gc{};
    MiGCPrivate priv{};
    RegionRecord region{};
    PrivateSlot slots[1] = {};
    unsigned char dashes[2] = {4, 4};

    Window(int x, int y, int width, int height, BoxRecord clip = {0, 0, 0, 0}) {
        drawable.kind = DRAWABLE_WINDOW;
        drawable.depth = 8;
        drawable.bitsPerPixel = 8;
        drawable.x = static_cast<INT16>(x);
        drawable.y = static_cast<INT16>(y);
        drawable.width = static_cast<CARD16>(width);
        drawable.height = static_cast<CARD16>(height);
        drawable.screen = &screen;
        drawable.serialNumber = 1;
        if (clip.x2 <= clip.x1)
            clip = BoxRecord{static_cast<short>(x), static_cast<short>(y), static_cast<short>(x + width),
                             static_cast<short>(y + height)};
        region.extents = clip;
        region.data = nullptr;
        clipBox = clip;
        priv.compositeClip = &region;
        slots[0].ptr = &priv;
        miRegisterGCPrivateIndex(0);
        gc.privates = slots;
        gc.screen = &screen;
        gc.depth = 8;
        gc.alu = GXcopy;
        gc.planeMask = ~0u;
        gc.foreground = 1;
        gc.background = 2;
        gc.lineStyle = LineSolid;
        gc.capStyle = CapButt;
        gc.joinStyle = JoinMiter;
        gc.fillStyle = FillSolid;
        gc.translateToDrawable = 1;
        gc.dashes = dashes;
        gc.dashCount = 2;
        gc.funcs = &kFuncs;
        gc.ops = &kOps;
        gc.serialNumber = 1;
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    int64_t ClipArea() const { return (int64_t{clipBox.x2} - clipBox.x1) * (int64_t{clipBox.y2} - clipBox.y1); }
};

// ---- Piece bounds -----------------------------------------------------------------
struct Bounds {
    double x1, y1, x2, y2;
};

// The box of the points of an arc's (or piece's) path, drawable
// coordinates, widened by `margin`: every axis crossing between the ends
// is visited.
inline Bounds PathBounds(const xArc& arc, double margin) {
    double a = arc.width / 2.0, b = arc.height / 2.0, cx = arc.x + a, cy = arc.y + b;
    int e = std::clamp<int>(arc.angle2, -23040, 23040);
    double d0 = std::min<int>(arc.angle1, arc.angle1 + e) / 64.0, d1 = std::max<int>(arc.angle1, arc.angle1 + e) / 64.0;
    Bounds box{1e300, 1e300, -1e300, -1e300};
    auto take = [&](double deg) {
        double t = deg * 3.141592653589793 / 180;
        double x = cx + a * std::cos(t), y = cy - b * std::sin(t);
        box = {std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x), std::max(box.y2, y)};
    };
    take(d0);
    take(d1);
    for (double q = std::ceil(d0 / 90) * 90; q <= d1; q += 90) take(q);
    return {box.x1 - margin, box.y1 - margin, box.x2 + margin, box.y2 + margin};
}

inline bool Meets(const Bounds& b, double x1, double y1, double x2, double y2) {
    return b.x2 >= x1 && b.x1 <= x2 && b.y2 >= y1 && b.y1 <= y2;
}

}  // namespace arcbounds

#endif
