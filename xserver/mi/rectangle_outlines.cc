/*
 * Draws rectangle outlines in one of two ways. Wide solid lines with miter joins become filled
 * bars, up to four for each rectangle, gathered in a scratch array and filled together; other line
 * styles go through the GC's Polylines. Sums are formed in 64 bits and clamped before they are
 * narrowed to protocol fields.
 */
#include "mi/rectangle_outlines.h"

#include <cstdint>

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"

namespace {

// Guards the low end only, so it suits a 16-bit coordinate less a non-negative offset; HighClamped
// is the counterpart for sums that cannot fall below the range.
constexpr short LowClamped(int64_t v) {
    return static_cast<short>(v < -32768 ? -32768 : v);
}
constexpr short HighClamped(int64_t v) {
    return static_cast<short>(v > 32767 ? 32767 : v);
}
constexpr unsigned short WidthClamped(int64_t v) {
    return static_cast<unsigned short>(v > 65535 ? 65535 : v);
}

void DrawOutlines(DrawablePtr drawable, GCPtr gc, int nrects, const xRectangle* rects) {
    for (int i = 0; i < nrects; ++i) {
        const xRectangle& r = rects[i];
        short x2 = HighClamped(int64_t{r.x} + r.width);
        short y2 = HighClamped(int64_t{r.y} + r.height);
        // The first corner is repeated as the fifth point to close the path.
        PointRecord outline[5] = {{r.x, r.y}, {x2, r.y}, {x2, y2}, {r.x, y2}, {r.x, r.y}};
        gc->ops->Polylines(drawable, gc, CoordModeOrigin, 5, outline);
    }
}

}  // namespace

void miPolyRectangle(DrawablePtr drawable, GCPtr gc, int nrects, xRectangle* rects) {
    if (nrects <= 0) return;
    if (gc->lineStyle != LineSolid || gc->joinStyle != JoinMiter || gc->lineWidth == 0) {
        DrawOutlines(drawable, gc, nrects, rects);
        return;
    }

    int64_t lw = gc->lineWidth;
    // The line's width is split around the path, the odd pixel going to off3: width 5 gives off1 2
    // and off3 3.
    int64_t off1 = lw >> 1;
    int64_t off3 = lw - off1;
    MiScratch<xRectangle, 64> scratch;
    if (!scratch.Reserve(static_cast<size_t>(nrects) * 4)) return;
    xRectangle* out = scratch.data();
    int n = 0;
    for (int i = 0; i < nrects; ++i) {
        int64_t x = rects[i].x, y = rects[i].y;
        int64_t width = rects[i].width, height = rects[i].height;
        if (width == 0 && height == 0) {
            PointRecord dot[2] = {{rects[i].x, rects[i].y}, {rects[i].x, rects[i].y}};
            gc->ops->Polylines(drawable, gc, CoordModeOrigin, 2, dot);
        } else if (height < lw || width < off1) {
            // The hole is closed or the outline is flat, so one bar does. A flat side is not
            // lengthened by the line width: 20 wide, 0 high at (10, 10) with line width 5 gives x
            // 10, y 8, 20 by 5.
            xRectangle& r = out[n++];
            if (height == 0) {
                r.x = static_cast<short>(x);
                r.width = static_cast<unsigned short>(width);
            } else {
                r.x = LowClamped(x - off1);
                r.width = WidthClamped(width + lw);
            }
            if (width == 0) {
                r.y = static_cast<short>(y);
                r.height = static_cast<unsigned short>(height);
            } else {
                r.y = LowClamped(y - off1);
                r.height = WidthClamped(height + lw);
            }
        } else {
            short left = LowClamped(x - off1);
            short top = LowClamped(y - off1);
            // Not negative, as height is at least lw here. For a 20 by 20 rectangle at (10, 10)
            // and line width 5, the top bar covers rows 8 to 12, the sides rows 13 to 27 and the
            // bottom bar rows 28 to 32.
            auto side = static_cast<unsigned short>(height - lw);
            out[n++] = xRectangle{left, top, WidthClamped(width + lw), static_cast<unsigned short>(lw)};
            out[n++] = xRectangle{left, HighClamped(y + off3), static_cast<unsigned short>(lw), side};
            out[n++] =
                xRectangle{HighClamped(x + width - off1), HighClamped(y + off3), static_cast<unsigned short>(lw), side};
            out[n++] = xRectangle{left, HighClamped(y + height - off1), WidthClamped(width + lw),
                                  static_cast<unsigned short>(lw)};
        }
    }
    gc->ops->PolyFillRect(drawable, gc, n, out);
}
