/*
 * Turns a polyline into one-pixel-high spans and hands them to the GC's FillSpans. miZeroLine
 * clips each segment to the drawable's rectangle, walks it with integer Bresenham error terms and
 * feeds the pixels to a SpanSink, which joins neighbours on a row. The end of one segment, with
 * its outcode, becomes the start of the next, even when the segment itself is rejected. Dashed
 * lines take another path, through miWideDash.
 */
#include "mi/zero_width_lines.h"

#include <algorithm>
#include <cstdint>

#include "graphics_context_records.h"
#include "mi/drawing_helpers.h"
#include "mi/screen_init.h"
#include "mi/wide_lines.h"
#include "mi/zero_width_clipping.h"
#include "screen_records.h"

namespace {

// Pending spans of one segment. Consecutive pixels on one row grow the
// last span; a full batch goes to FillSpans before a new span starts.
struct SpanSink {
    DrawablePtr drawable;
    GCPtr gc;
    // Both arrays belong to the caller's scratch and hold capacity entries.
    DDXPointPtr points;
    int* widths;
    size_t capacity;
    size_t count = 0;

    void Flush() {
        if (count == 0) return;
        gc->ops->FillSpans(drawable, gc, static_cast<int>(count), points, widths, FALSE);
        count = 0;
    }
    // Joining relies on successive pixels being adjacent. A leftward walk moves the span's start:
    // (5,2), (4,2), (3,2) become one span at x = 3 of width 3.
    void Add(int64_t x, int64_t y) {
        if (count != 0 && points[count - 1].y == y) {
            ++widths[count - 1];
            if (x < points[count - 1].x) points[count - 1].x = static_cast<short>(x);
            return;
        }
        if (count == capacity) Flush();
        points[count] = PointRecord{static_cast<short>(x), static_cast<short>(y)};
        widths[count] = 1;
        ++count;
    }
};

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

}  // namespace

// With no bias word the result is 0, so exact ties take the diagonal step.
unsigned int miGetZeroLineBias(ScreenPtr screen) {
    if (!screen || !screen->privates || miZeroLineScreenIndex < 0) return 0;
    return static_cast<unsigned int>(screen->privates[miZeroLineScreenIndex].val);
}

void miZeroLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points) {
    if (npt <= 0) return;
    unsigned int bias = miGetZeroLineBias(drawable->screen);

    // The box keeps span coordinates within 16 bits; the composite clip is
    // FillSpans' business.
    int64_t xorg = 0, yorg = 0;
    if (gc->translateToDrawable) {
        xorg = drawable->x;
        yorg = drawable->y;
    }
    int64_t xleft = xorg, ytop = yorg;
    int64_t xright = std::min<int64_t>(xorg + drawable->width - 1, kMiMaxSpanCoordinate);
    int64_t ybottom = std::min<int64_t>(yorg + drawable->height - 1, kMiMaxSpanCoordinate);
    if (xright < xleft || ybottom < ytop) return;

    MiSpanScratch<1024> scratch;
    // A clipped segment makes at most one span per row of the box, so this room holds a whole
    // segment.
    size_t room = static_cast<size_t>(std::max(xright - xleft + 1, ybottom - ytop + 1));
    if (!scratch.Reserve(room)) return;
    SpanSink sink{drawable, gc, scratch.points.data(), scratch.widths.data(), room};

    int64_t x1 = points[0].x + xorg;
    int64_t y1 = points[0].y + yorg;
    int64_t firstX = x1, firstY = y1;
    int64_t x2 = x1, y2 = y1;
    int oc1 = miOutcode(x1, y1, xleft, ytop, xright, ybottom);
    bool lastEndDrawn = false;  // the last segment was neither rejected nor clipped at its end

    for (int i = 1; i < npt; ++i) {
        // Segments must not share spans: going 0 to 5 and back to 2 on one row would otherwise
        // grow a single span of width 8 from x = 0.
        sink.Flush();
        const MiWidePoint next = miNextAbsolutePoint(mode, {x1, y1}, points[i], {xorg, yorg});
        x2 = next.x;
        y2 = next.y;
        int oc2 = miOutcode(x2, y2, xleft, ytop, xright, ybottom);

        int64_t dx = x2 - x1, dy = y2 - y1;
        int64_t adx = Abs(dx), ady = Abs(dy);
        int64_t stepX = dx < 0 ? -1 : 1;
        int64_t stepY = dy < 0 ? -1 : 1;
        int octant = miOctantCode(dx, dy);
        bool xMajor = (octant & YMAJOR) == 0;
        // For dx = 5, dy = 2 and bias 0, e1 = 4, e2 = -6, e = -1 and length = 5; the walk lights
        // (0,0), (1,0), (2,1), (3,1), (4,2) and stops at the end (5,2) without lighting it.
        const MiBresenhamTerms terms = miBresenhamTerms(adx, ady, octant, bias);
        int64_t e1 = terms.e1, e2 = terms.e2, e = terms.e, length = terms.length;

        int64_t x = x1, y = y1;
        bool endClipped = false;
        if (oc1 | oc2) {
            int nx1 = static_cast<int>(x1), ny1 = static_cast<int>(y1);
            int nx2 = static_cast<int>(x2), ny2 = static_cast<int>(y2);
            int clip1 = 0, clip2 = 0;
            int result =
                miZeroClipLine(static_cast<int>(xleft), static_cast<int>(ytop), static_cast<int>(xright),
                               static_cast<int>(ybottom), &nx1, &ny1, &nx2, &ny2, static_cast<unsigned int>(adx),
                               static_cast<unsigned int>(ady), &clip1, &clip2, octant, bias, oc1, oc2);
            if (result == -1) {
                lastEndDrawn = false;
                x1 = x2;
                y1 = y2;
                oc1 = oc2;
                continue;
            }
            length = xMajor ? Abs(int64_t{nx2} - nx1) : Abs(int64_t{ny2} - ny1);
            // A clipped end is the last pixel inside the box, not the excluded end point, so it
            // must be lit: from x = 0 to 20 with the box ending at 9, the length is 10.
            if (clip2) {
                ++length;
                endClipped = true;
            }
            if (clip1) {
                // The error the walk from the true start reaches at the new start.
                int64_t clipdx = Abs(nx1 - x1), clipdy = Abs(ny1 - y1);
                // Of the major steps skipped, as many were diagonal as the minor axis moved.
                // Entering the 5 by 2 line at (2,1) gives -1 - 6 + 4 = -3, as the full walk would.
                if (xMajor)
                    e += clipdy * e2 + (clipdx - clipdy) * e1;
                else
                    e += clipdx * e2 + (clipdy - clipdx) * e1;
            }
            x = nx1;
            y = ny1;
        }

        if (xMajor) {
            for (int64_t n = 0; n < length; ++n) {
                sink.Add(x, y);
                if (e >= 0) {
                    y += stepY;
                    e += e2;
                } else {
                    e += e1;
                }
                x += stepX;
            }
        } else {
            for (int64_t n = 0; n < length; ++n) {
                sink.Add(x, y);
                if (e >= 0) {
                    x += stepX;
                    e += e2;
                } else {
                    e += e1;
                }
                y += stepY;
            }
        }
        lastEndDrawn = !endClipped;
        x1 = x2;
        y1 = y2;
        oc1 = oc2;
    }

    // A two-point line back onto its start has length 0, so this is its only pixel; hence the npt
    // == 2 case.
    if (npt > 1 && lastEndDrawn && gc->capStyle != CapNotLast && (x2 != firstX || y2 != firstY || npt == 2))
        sink.Add(x2, y2);
    sink.Flush();
}

// The width is put back to 0, not to a saved value, so the GC must arrive with width 0.
void miZeroDashLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points) {
    gc->lineWidth = 1;
    miWideDash(drawable, gc, mode, npt, points);
    gc->lineWidth = 0;
}
