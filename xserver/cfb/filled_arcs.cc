// Filled arcs stepped from the generic code's ellipse and slice set-up:
// each row of the arc is visited once and written word by word, with at
// most two masked words per span.
#include "cfb/filled_arcs.h"

#include <cstdint>

#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/glyph_text.h"
#include "cfb/pixel_masks.h"
#include "cfb/raster_op_runs.h"
#include "mi/filled_arcs.h"
#include "region/regions.h"

namespace {

// w pixels (at least 1) from column s of pixel-memory row y.
template <class Op>
inline void Span(const CfbPixels& pixels, int y, int s, int w, const Op& op) {
    // The row offset is worked out in 64 bits. Nothing here checks bounds, so callers must already
    // know that columns s to s + w - 1 lie in the drawable's memory.
    cfbRun(pixels.base + std::int64_t{y} * pixels.stride, s, w, op);
}

// Columns a to b inclusive, when there are any.
template <class Op>
inline void Piece(const CfbPixels& pixels, int y, int a, int b, const Op& op) {
    // Columns 5 to 7 become a width of 3. Slice edges that have crossed give a > b, which draws
    // nothing and keeps Span's width at 1 or more.
    if (a <= b) Span(pixels, y, a, b - a + 1, op);
}

// Each step yields one row above the centre, and the same columns are mirrored to the row below
// it.
template <class Op>
void FillEllipse(DrawablePtr drawable, const xArc& arc, const CfbPixels& pixels, const Op& op) {
    FillArcRecord info;
    miFillArcSetup(arc, &info);
    const int cx = info.xOrigin + drawable->x;
    const int cy = info.yOrigin + drawable->y;
    int k = 0;
    while (info.rows > 0) {
        // The loop ends only because the step also moves info.rows on; k is how far the row's left
        // end lies left of the centre column.
        const int w = miFillArcStep(&info, &k);
        if (w == 0) continue;
        Span(pixels, cy - info.rows, cx - k, w, op);
        // With rows and oddHeight both 0 the mirrored row would be the row just drawn, and a
        // raster op that reads the destination would be applied twice. A one-pixel row whose error
        // equals xTerm is drawn above the centre only.
        if (info.rows + info.oddHeight != 0 && !(w == 1 && info.error == info.xTerm))
            Span(pixels, cy + info.rows + info.oddHeight, cx - k, w, op);
    }
}

template <class Op>
void FillSlice(DrawablePtr drawable, GCPtr gc, const xArc& arc, const CfbPixels& pixels, const Op& op) {
    FillArcRecord info;
    ArcSliceRecord slice;
    miFillArcSetup(arc, &info);
    miFillArcSliceSetup(arc, &slice, gc);
    const int cx = info.xOrigin + drawable->x;
    const int cy = info.yOrigin + drawable->y;
    // Only the edges' columns become absolute; the slice's row limits are compared with info.rows,
    // a distance from the centre.
    slice.edge1.x += drawable->x;
    slice.edge2.x += drawable->x;
    int k = 0;
    while (info.rows > 0) {
        const int w = miFillArcStep(&info, &k);
        // Both edges advance on every row, even one the slice does not reach, or they would fall
        // out of step with the ellipse.
        miStepSliceEdge(&slice.edge1);
        miStepSliceEdge(&slice.edge2);
        const int rows = info.rows;
        if (slice.minTopY <= rows && rows <= slice.maxTopY) {
            const int y = cy - rows;
            int xl = cx - k, xr = xl + w - 1;
            // Above the centre edge1 bounds the right and edge2 the left; an edge not in this half
            // leaves the row's own end in place.
            if (slice.edge1Top && slice.edge1.x < xr) xr = slice.edge1.x;
            if (slice.edge2Top && slice.edge2.x > xl) xl = slice.edge2.x;
            // A flipped half paints outside the edges. For a row of 10 to 20 with xr = 12 and xl =
            // 17 it fills 10 to 12 and 17 to 20; unflipped, the same edges fill nothing.
            if (slice.flipTop) {
                Piece(pixels, y, cx - k, xr, op);
                Piece(pixels, y, xl, cx - k + w - 1, op);
            } else {
                Piece(pixels, y, xl, xr, op);
            }
        }
        if (slice.minBottomY <= rows && rows <= slice.maxBottomY) {
            const int y = cy + rows + info.oddHeight;
            int xl = cx - k, xr = xl + w - 1;
            // Below the centre the edges swap sides: edge1 now bounds the left and edge2 the
            // right.
            if (!slice.edge1Top && slice.edge1.x > xl) xl = slice.edge1.x;
            if (!slice.edge2Top && slice.edge2.x < xr) xr = slice.edge2.x;
            if (slice.flipBottom) {
                Piece(pixels, y, cx - k, xr, op);
                Piece(pixels, y, xl, cx - k + w - 1, op);
            } else {
                Piece(pixels, y, xl, xr, op);
            }
        }
    }
}

template <class Op>
void PolyFillArcSolid(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    const CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    const CfbWordByWord<Op> op{cfbRunOpOf<Op>(gc)};
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int i = 0; i < count; ++i) {
        xArc& arc = arcs[i];
        if (arc.angle2 == 0 || arc.width == 0 || arc.height == 0 || (arc.width == 1 && (arc.height & 1))) continue;
        if (arc.width != arc.height && (arc.width > kMaxIntegerArc || arc.height > kMaxIntegerArc)) {
            miPolyFillArc(drawable, gc, 1, &arc);
            continue;
        }
        // The arc's box in 32 bits: one past its right and bottom edges.
        const std::int64_t x1 = std::int64_t{arc.x} + drawable->x, y1 = std::int64_t{arc.y} + drawable->y;
        const std::int64_t x2 = x1 + arc.width + 1, y2 = y1 + arc.height + 1;
        // Nothing below clips, so an arc goes on only when its whole box is inside the composite
        // clip; a partly or wholly outside box takes the generic path.
        if (x2 > 32767 || y2 > 32767 || cfbClassifyBox(priv->mi.compositeClip, x1, y1, x2, y2) != RectInside) {
            miPolyFillArc(drawable, gc, 1, &arc);
            continue;
        }
        // A sweep of a full circle or more, in either direction, covers the whole ellipse, so no
        // slice edges are needed.
        if (arc.angle2 >= kFullCircle || arc.angle2 <= -kFullCircle)
            FillEllipse(drawable, arc, pixels, op);
        else
            FillSlice(drawable, gc, arc, pixels, op);
    }
}

}  // namespace

void cfbPolyFillArcSolidCopy(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    PolyFillArcSolid<CfbCopyOp>(drawable, gc, count, arcs);
}

void cfbPolyFillArcSolidGeneral(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    PolyFillArcSolid<CfbGeneralOp>(drawable, gc, count, arcs);
}
