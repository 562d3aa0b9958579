/*
 * Walks zero-width arcs pixel by pixel into eight-bit pixel memory, with the raster function
 * chosen at compile time. The poly entry points take the arcs in order: an ellipse above the size
 * limit goes to miPolyArc, an arc not wholly inside the composite clip to miZeroPolyArc, and the
 * rest to ZeroArc, which tests no clip itself. ZeroArc has miZeroArcSetup fill a ZeroArcRecord,
 * then advances that record and reflects each position into the quadrants. The GC private must
 * already hold the reduced and/xor words, and for the poly entry points the composite clip.
 */
#include "cfb/zero_width_arcs.h"

#include <cstddef>
#include <cstdint>

#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "mi/arcs.h"
#include "region/regions.h"
#include "mi/zero_width_arcs.h"
#include "region_records.h"

namespace {

// The pixel store of one reduced rop class.
template <int Rop>
struct ArcPen {
    unsigned char* base;
    std::ptrdiff_t row;
    unsigned char andByte, xorByte;
    // One byte is one pixel, so x is added to the row address unscaled. Copy ignores the old pixel
    // and the and byte. The last branch uses both: old 0x3C with andByte 0xF0 and xorByte 0x05
    // gives 0x30 ^ 0x05 = 0x35.
    void Put(int64_t x, int64_t y) const {
        unsigned char* p = base + static_cast<std::ptrdiff_t>(y) * row + static_cast<std::ptrdiff_t>(x);
        if constexpr (Rop == GXcopy)
            *p = xorByte;
        else if constexpr (Rop == GXxor)
            *p ^= xorByte;
        else
            *p = static_cast<unsigned char>((*p & andByte) ^ xorByte);
    }
};

// The reflections of the walk position (x, y) named by mask.
template <int Rop>
inline void PutQuadrants(const ArcPen<Rop>& pen, const ZeroArcRecord& a, int mask) {
    if (mask & 1) pen.Put(int64_t{a.xorg} + a.x, int64_t{a.yorg} + a.y);
    if (mask & 2) pen.Put(int64_t{a.xorgo} - a.x, int64_t{a.yorg} + a.y);
    if (mask & 4) pen.Put(int64_t{a.xorgo} - a.x, int64_t{a.yorgo} - a.y);
    if (mask & 8) pen.Put(int64_t{a.xorg} + a.x, int64_t{a.yorgo} - a.y);
}

template <int Rop>
void ZeroArc(DrawablePtr drawable, GCPtr gc, const xArc& arc) {
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    if (!pixels.base) return;
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    const ArcPen<Rop> pen{pixels.base, pixels.stride, static_cast<unsigned char>(priv->andWord),
                          static_cast<unsigned char>(priv->xorWord)};
    ZeroArcRecord a;
    const bool whole = miZeroArcSetup(arc, &a, true);
    // Setup worked in the drawable's coordinates; Put addresses the pixel memory. Both origins of
    // each axis must move, because the mirrored quadrants count back from xorgo and yorgo.
    a.xorg += drawable->x;
    a.xorgo += drawable->x;
    a.yorg += drawable->y;
    a.yorgo += drawable->y;
    int mask = a.initialMask;
    if (!(arc.width & 1)) {
        if (mask & 2) pen.Put(a.xorgo, a.yorg);
        if (mask & 8) pen.Put(a.xorgo, a.yorgo);
    }
    // An end limit with a zero coordinate is taken before the walk starts: its mask applies at
    // once and the alternate end becomes the one to watch for.
    if (!a.end.x || !a.end.y) {
        mask = a.end.mask;
        a.end = a.altend;
    }
    if (whole && arc.width == arc.height && !(arc.width & 1)) {
        // Even circles: one octant, reflected eight ways.
        const int64_t xc = a.xorg, top = a.yorg, bottom = a.yorgo, half = a.h;
        bool any = false;
        int64_t lastX = 0, lastY = 0;
        for (;;) {
            // The last turn's points may be the transposed points of the
            // turn before: they are set once, so that an exclusive-or
            // does not undo them.
            if (a.a < 0 && any && a.x > 1 && xc + a.x == lastX && bottom - a.y == lastY) break;
            // The first four points mirror (x, y) left-right and top-bottom; the four after the
            // test swap the roles of x and y. With half = 5, x = 1 and y = 0 they are columns xc ±
            // 1 in the top and bottom rows, then columns xc ± 5 in rows top + 4 and top + 6.
            pen.Put(xc + a.x, top + a.y);
            pen.Put(xc - a.x, top + a.y);
            pen.Put(xc - a.x, bottom - a.y);
            pen.Put(xc + a.x, bottom - a.y);
            if (a.a < 0) break;
            pen.Put(xc + half - a.y, top + half - a.x);
            pen.Put(xc - half + a.y, top + half - a.x);
            pen.Put(xc - half + a.y, top + half + a.x);
            lastX = xc + half - a.y;
            lastY = top + half + a.x;
            pen.Put(lastX, lastY);
            any = true;
            miZeroCircleStep(&a);
        }
        // The octant loop stops short of the end position that the other two loops reach, so it is
        // set by hand for the closing points below.
        a.x = a.w;
        a.y = a.h;
    } else if (whole) {
        while (a.y < a.h || a.x < a.w) {
            if (a.a < 0) miZeroArcOctantChange(&a);
            PutQuadrants(pen, a, 0xf);
            miZeroArcStep(&a);
        }
    } else {
        while (a.y < a.h || a.x < a.w) {
            if (a.a < 0) miZeroArcOctantChange(&a);
            // The start limit is tested before the pixels are set and the end limit after them, so
            // the position of either limit is still drawn. Each hit brings in the alternate limit,
            // since an arc may meet a second one later in the walk.
            if (miZeroArcLimitHit(a, a.start)) {
                mask = a.start.mask;
                a.start = a.altstart;
            }
            PutQuadrants(pen, a, mask);
            if (miZeroArcLimitHit(a, a.end)) {
                mask = a.end.mask;
                a.end = a.altend;
            }
            miZeroArcStep(&a);
        }
    }
    // The loops end before testing the start limit at the final position, so it is tested here.
    if (miZeroArcLimitHit(a, a.start)) mask = a.start.mask;
    // An even height has one middle row, shared by the upper and lower halves: height 4 covers 5
    // rows. Two quadrants then suffice, and drawing all four would make exclusive-or cancel
    // itself. An odd height has two middle rows and needs the other pair too.
    PutQuadrants(pen, a, mask & 5);
    if (arc.height & 1) PutQuadrants(pen, a, mask & 10);
}

template <int Rop>
void ZeroPolyArc(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    if (count <= 0 || !arcs) return;
    RegionPtr clip = cfbGetGCPrivate(gc)->mi.compositeClip;
    if (!clip) return;
    for (int i = 0; i < count; ++i) {
        xArc& arc = arcs[i];
        // Circles are exempt from the size limit. The generic code gets a copy, so the caller's
        // array stays as it was whatever the callee writes.
        if (arc.width != arc.height && (arc.width > kMaxZeroArcSize || arc.height > kMaxZeroArcSize)) {
            xArc copy = arc;
            miPolyArc(drawable, gc, 1, &copy);
            continue;
        }
        // The box the arc covers, in full width: an arc whose box leaves the
        // 16-bit range, or is not wholly inside the clip, is clipped by the
        // generic code.
        const int64_t x1 = int64_t{arc.x} + drawable->x, y1 = int64_t{arc.y} + drawable->y;
        // An arc of width w touches w + 1 columns, and the box's far edges are exclusive. With x1
        // = 32000 and width 1000, x2 is 33001; narrowed to short without the range test it would
        // become -32535.
        const int64_t x2 = x1 + arc.width + 1, y2 = y1 + arc.height + 1;
        bool inside = x1 >= -32768 && y1 >= -32768 && x2 <= 32767 && y2 <= 32767 && x1 < x2 && y1 < y2;
        if (inside) {
            BoxRecord box{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2),
                          static_cast<short>(y2)};
            inside = miRectIn(clip, &box) == RectInside;
        }
        if (inside) {
            ZeroArc<Rop>(drawable, gc, arc);
        } else {
            xArc copy = arc;
            miZeroPolyArc(drawable, gc, 1, &copy);
        }
    }
}

}  // namespace

void cfbZeroArcSS8Copy(DrawablePtr drawable, GCPtr gc, const xArc& arc) {
    ZeroArc<GXcopy>(drawable, gc, arc);
}
void cfbZeroArcSS8Xor(DrawablePtr drawable, GCPtr gc, const xArc& arc) {
    ZeroArc<GXxor>(drawable, gc, arc);
}
// GXset serves only as a tag here: it selects the and/xor branch of Put, whatever the GC's raster
// function is.
void cfbZeroArcSS8General(DrawablePtr drawable, GCPtr gc, const xArc& arc) {
    ZeroArc<GXset>(drawable, gc, arc);
}

void cfbZeroPolyArcSS8Copy(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    ZeroPolyArc<GXcopy>(drawable, gc, count, arcs);
}

void cfbZeroPolyArcSS8Xor(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    ZeroPolyArc<GXxor>(drawable, gc, count, arcs);
}

void cfbZeroPolyArcSS8General(DrawablePtr drawable, GCPtr gc, int count, xArc* arcs) {
    ZeroPolyArc<GXset>(drawable, gc, count, arcs);
}
