// Rectangle fills of eight-bit GCs: clipping into one box list for the
// box filler that the filler table chooses.
#include "cfb/filled_rectangles.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "cfb/filler_choice.h"
#include "cfb/privates.h"
#include "operating_system.h"

namespace {

// Boxes up to this count need no allocation.
constexpr std::size_t kBoxBufferSize = 1024;

// A rectangle in pixel-memory coordinates, kept in full integers so that
// one running past 32767 is clipped rather than wrapped.
struct WideRect {
    long x1, y1, x2, y2;
};

// Adds the intersection of r and clip to out when it is not empty.
inline void Keep(const WideRect& r, const BoxRecord& clip, BoxRecord*& out) {
    const long x1 = std::max<long>(r.x1, clip.x1), y1 = std::max<long>(r.y1, clip.y1);
    const long x2 = std::min<long>(r.x2, clip.x2), y2 = std::min<long>(r.y2, clip.y2);
    if (x1 < x2 && y1 < y2)
        *out++ =
            BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
}

// The in-place translation of the caller's rectangles, in their own 16 bits.
void Translate(xRectangle* rects, int count, long dx, long dy) {
    if (!dx && !dy) return;
    for (int i = 0; i < count; ++i) {
        rects[i].x = static_cast<INT16>(rects[i].x + dx);
        rects[i].y = static_cast<INT16>(rects[i].y + dy);
    }
}

}  // namespace

void cfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
    if (count <= 0) return;
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    RegionPtr clip = priv->mi.compositeClip;
    if (!clip) return;
    const CfbBoxFillProcPtr fill = cfbChooseFillers(gc, priv).boxes;

    // The caller's rectangles are translated in place (16 bits, as the
    // array holds them); the clipping below works from the full sums.
    const long dx = drawable->x, dy = drawable->y;

    // Boxes are stored for at most count x clip boxes, a count the box
    // fillers take as an int.
    const long clipBoxes = RegionNumRects(clip);
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t c = clipBoxes > 0 ? static_cast<std::size_t>(clipBoxes) : 0;
    if (c == 0 || n > static_cast<std::size_t>(INT_MAX) / c) {
        Translate(rects, count, dx, dy);
        return;
    }
    const std::size_t total = n * c;

    BoxRecord buffer[kBoxBufferSize];
    BoxRecord* boxes = buffer;
    if (total > kBoxBufferSize) {
        boxes = static_cast<BoxRecord*>(Xalloc(total * sizeof(BoxRecord)));
        if (!boxes) {
            // Nothing is drawn; the rectangles are translated all the same.
            Translate(rects, count, dx, dy);
            return;
        }
    }

    BoxRecord* out = boxes;
    const BoxRecord extents = clip->extents;
    const BoxRecord* clipList = RegionRects(clip);
    for (int i = 0; i < count; ++i) {
        xRectangle& rect = rects[i];
        const long x = rect.x + dx, y = rect.y + dy;
        if (dx || dy) {
            rect.x = static_cast<INT16>(x);
            rect.y = static_cast<INT16>(y);
        }
        const WideRect r{x, y, x + rect.width, y + rect.height};
        if (clipBoxes == 1) {
            Keep(r, extents, out);
            continue;
        }
        // Clamp to the extents first; then every clip box in order.
        const WideRect clamped{std::max<long>(r.x1, extents.x1), std::max<long>(r.y1, extents.y1),
                               std::min<long>(r.x2, extents.x2), std::min<long>(r.y2, extents.y2)};
        if (clamped.x1 >= clamped.x2 || clamped.y1 >= clamped.y2) continue;
        for (long b = 0; b < clipBoxes; ++b) Keep(clamped, clipList[b], out);
    }

    const long kept = out - boxes;
    if (kept > 0) fill(drawable, gc, static_cast<int>(kept), boxes);
    if (boxes != buffer) Xfree(boxes);
}
