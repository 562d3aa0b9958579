/*
 * Draws zero-width solid lines and segments straight into eight-bit pixel memory. The two list
 * entry points pick a template instance by the GC's reduced rop, or pass the request to the
 * box-by-box procedures when the clip is not one box. GetOneRect then gathers pixel base, origin,
 * clip bounds and rop values into the OneRect that the later steps read. Segments with both end
 * points inside the box are walked unclipped, horizontal ones from the segment list as word runs.
 * The others go through ClippedLine, which shortens them and advances the error term so that the
 * remaining pixels are those of the unclipped line.
 */
#include "cfb/one_box_lines.h"

#include <cstdint>
#include <algorithm>
#include <cstdlib>

#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/lines.h"
#include "mi/zero_width_clipping.h"
#include "mi/zero_width_lines.h"
#include "region_records.h"

namespace {

// Rop is a template argument, so the pixel loops carry no rop test. GXcopy and GXxor ignore
// andByte; every other value takes the general and/xor form, which is why callers pass GXset for
// the remaining rops.
template <int Rop>
inline void Store(unsigned char* p, unsigned char andByte, unsigned char xorByte) {
    if constexpr (Rop == GXcopy)
        *p = xorByte;
    else if constexpr (Rop == GXxor)
        *p ^= xorByte;
    else
        *p = static_cast<unsigned char>((*p & andByte) ^ xorByte);
}

// Adds as unsigned because signed overflow is undefined: 2147483647 + 1 wraps to -2147483648.
inline int Add32(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// What the one-box procedures read once per call; the box bounds are
// drawable-relative (x1 <= x < x2).
struct OneRect {
    // Start of the pixel memory, not the drawable's corner, so users add xorg and yorg to drawable
    // coordinates.
    unsigned char* base;
    // Row length in bytes; cfbHorzS wants words and gets it shifted right by 2.
    std::ptrdiff_t row;
    int xorg, yorg;
    int bx1, by1, bx2, by2;
    // The same bounds in pixmap coordinates, for ClippedLine; the bx and by fields serve Inside.
    BoxRecord box;
    unsigned int bias;
    unsigned char andByte, xorByte;
    CfbBits andWord, xorWord;
};

// On false nothing can be drawn and r may be only partly filled, so callers return at once.
[[nodiscard]] bool GetOneRect(DrawablePtr drawable, GCPtr gc, OneRect* r) {
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    RegionPtr clip = priv->mi.compositeClip;
    if (!clip || RegionNumRects(clip) == 0) return false;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    if (!pixels.base) return false;
    r->base = pixels.base;
    r->row = pixels.stride;
    r->xorg = drawable->x;
    r->yorg = drawable->y;
    r->box = clip->extents;
    r->bx1 = r->box.x1 - r->xorg;
    r->by1 = r->box.y1 - r->yorg;
    r->bx2 = r->box.x2 - r->xorg;
    r->by2 = r->box.y2 - r->yorg;
    r->bias = miGetZeroLineBias(drawable->screen);
    r->andWord = priv->andWord;
    r->xorWord = priv->xorWord;
    r->andByte = static_cast<unsigned char>(priv->andWord);
    r->xorByte = static_cast<unsigned char>(priv->xorWord);
    return r->box.x1 < r->box.x2 && r->box.y1 < r->box.y2;
}

// The upper bounds are exclusive. A box is convex, so when both end points pass, every pixel
// between them is inside too and the walk needs no further test.
inline bool Inside(const OneRect& r, int x, int y) {
    return x >= r.bx1 && x < r.bx2 && y >= r.by1 && y < r.by2;
}

inline unsigned char* PixelAt(const OneRect& r, int x, int y) {
    return r.base + (static_cast<std::ptrdiff_t>(y) + r.yorg) * r.row + (static_cast<std::ptrdiff_t>(x) + r.xorg);
}

// One pixel of a line: stores it, steps along the major axis, and along
// the minor axis too when the error term turns non-negative.
template <int Rop, class Error>
inline void StepPixel(const OneRect& r, unsigned char*& p, Error& e, Error e1, Error e3, std::ptrdiff_t major,
                      std::ptrdiff_t minor) {
    Store<Rop>(p, r.andByte, r.xorByte);
    p += major;
    e += e1;
    if (e >= 0) {
        p += minor;
        e += e3;
    }
}

// count pixels of the line from (x1, y1) towards (x2, y2), both inside the
// box, the first at (x1, y1).
template <int Rop>
void WalkInside(const OneRect& r, int x1, int y1, int x2, int y2, int count) {
    const int dx = x2 - x1, dy = y2 - y1;
    const int adx = std::abs(dx), ady = std::abs(dy);
    const std::ptrdiff_t xstep = dx < 0 ? -1 : 1, ystep = dy < 0 ? -r.row : r.row;
    std::ptrdiff_t major = xstep, minor = ystep;
    int length = adx, m = ady;
    // Equal distances stay x-major here but count as y-major in ClippedLine; the pixels agree,
    // because a diagonal steps along both axes after each pixel.
    if (adx < ady) {
        major = ystep;
        minor = xstep;
        length = ady;
        m = adx;
    }
    // From (0,0) to (5,2) without bias, e starts at -5 with e1 = 4 and e3 = -10. It runs -1, 3
    // (step, -7), -3, 1 (step, -9), -5, giving y values 0, 0, 1, 1, 2, 2. A bias of 1 turns a tie
    // at 0 into -1 and so delays the minor step by one pixel.
    int e = -length - miOctantBias(r.bias, miOctantCode(dx, dy));
    const int e1 = 2 * m, e3 = -2 * length;
    unsigned char* p = PixelAt(r, x1, y1);
    // The odd pixel goes first so that the rest divides into pairs; a count of 0 sets nothing.
    if (count & 1) {
        StepPixel<Rop>(r, p, e, e1, e3, major, minor);
    }
    for (int n = count >> 1; n > 0; --n) {
        for (int k = 0; k < 2; ++k) {
            StepPixel<Rop>(r, p, e, e1, e3, major, minor);
        }
    }
}

template <int Rop>
void ClippedLine(const OneRect& r, int x1, int y1, int x2, int y2, bool endExcluded) {
    x1 = Add32(x1, r.xorg);
    y1 = Add32(y1, r.yorg);
    x2 = Add32(x2, r.xorg);
    y2 = Add32(y2, r.yorg);
    const BoxRecord& box = r.box;
    // Outcodes take inclusive bounds, hence the - 1 on the box's exclusive right and bottom edges.
    const int oc1 = miOutcode(x1, y1, box.x1, box.y1, box.x2 - 1, box.y2 - 1);
    const int oc2 = miOutcode(x2, y2, box.x1, box.y1, box.x2 - 1, box.y2 - 1);
    // A shared bit means both end points lie beyond the same edge, so no pixel can be inside.
    if (oc1 & oc2) return;
    // Slope, octant and error term come from the unclipped end points; taking them from the
    // clipped ones would change the slope and move pixels.
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const bool ymajor = ady >= adx;
    const int octant = miOctantCode(dx, dy);
    const int64_t length = ymajor ? ady : adx, m = ymajor ? adx : ady;
    const int64_t e1 = 2 * m, e3 = -2 * length;
    int64_t e = -length - miOctantBias(r.bias, octant);
    int nx1 = x1, ny1 = y1, nx2 = x2, ny2 = y2, clip1 = 0, clip2 = 0;
    if (miZeroClipLine(box.x1, box.y1, box.x2 - 1, box.y2 - 1, &nx1, &ny1, &nx2, &ny2, static_cast<unsigned int>(adx),
                       static_cast<unsigned int>(ady), &clip1, &clip2, octant, r.bias, oc1, oc2) == -1)
        return;
    int64_t count = ymajor ? std::llabs(int64_t{ny2} - ny1) : std::llabs(int64_t{nx2} - nx1);
    // When the second end was clipped, its new position is an inner pixel of the line and must be
    // set even if the original end point is excluded.
    if (clip2 || !endExcluded) ++count;
    if (count <= 0) return;
    // Moves the error term to the new first pixel: e1 for each major step skipped, e3 for each
    // minor one. For (0,0) to (5,2) entering at (3,1), e = -5 + 3*4 - 10 = -3, the value the
    // unclipped walk has there.
    if (clip1) {
        const int64_t cx = std::llabs(int64_t{nx1} - x1), cy = std::llabs(int64_t{ny1} - y1);
        // Far 32-bit end points make moves and increments up to 2^34.
        const __int128 e128 = ymajor ? __int128{e} + __int128{cy} * e1 + __int128{cx} * e3
                                     : __int128{e} + __int128{cx} * e1 + __int128{cy} * e3;
        e = static_cast<int64_t>(e128);
    }
    const std::ptrdiff_t xstep = dx < 0 ? -1 : 1, ystep = dy < 0 ? -r.row : r.row;
    const std::ptrdiff_t major = ymajor ? ystep : xstep, minor = ymajor ? xstep : ystep;
    unsigned char* p = r.base + static_cast<std::ptrdiff_t>(ny1) * r.row + nx1;
    // Horizontal and vertical lines have no minor steps, so the error term can be left out.
    if (m == 0) {
        for (int64_t i = 0; i < count; ++i, p += major) Store<Rop>(p, r.andByte, r.xorByte);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        StepPixel<Rop>(r, p, e, e1, e3, major, minor);
    }
}

template <int Rop>
void LineSS1Rect(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    OneRect r;
    if (!GetOneRect(drawable, gc, &r)) return;
    const bool capLast = gc->capStyle != CapNotLast;
    const int firstX = points[0].x, firstY = points[0].y;
    int x1 = firstX, y1 = firstY;
    for (int i = 1; i < count; ++i) {
        int x2, y2;
        if (mode == CoordModePrevious) {
            x2 = Add32(x1, points[i].x);
            y2 = Add32(y1, points[i].y);
        } else {
            x2 = points[i].x;
            y2 = points[i].y;
        }
        // Only the last segment may set its end point, and only when it
        // does not close the polyline onto its first pixel.
        const bool endPixel = i == count - 1 && capLast && (x2 != firstX || y2 != firstY || count == 2);
        if (Inside(r, x1, y1) && Inside(r, x2, y2)) {
            // Each segment leaves its end to the next one, so joints are not stored twice, which
            // under GXxor would undo them. (0,0), (4,0), (4,3) sets 4 pixels, then 3, plus 1 with
            // the end pixel.
            const int length = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
            WalkInside<Rop>(r, x1, y1, x2, y2, length + (endPixel ? 1 : 0));
        } else {
            ClippedLine<Rop>(r, x1, y1, x2, y2, !endPixel);
        }
        x1 = x2;
        y1 = y2;
    }
}

template <int Rop>
void SegmentSS1Rect(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    OneRect r;
    if (!GetOneRect(drawable, gc, &r)) return;
    const bool notLast = gc->capStyle == CapNotLast;
    CfbBits* words = reinterpret_cast<CfbBits*>(r.base);
    const int stride = static_cast<int>(r.row >> 2);
    for (int i = 0; i < count; ++i) {
        const int x1 = segments[i].x1, y1 = segments[i].y1, x2 = segments[i].x2, y2 = segments[i].y2;
        if (!Inside(r, x1, y1) || !Inside(r, x2, y2)) {
            ClippedLine<Rop>(r, x1, y1, x2, y2, notLast);
            continue;
        }
        if (y1 == y2) {
            // A horizontal run over the first end point and, unless the
            // cap style is CapNotLast, the second, a word at a time.
            const int runLength = std::abs(x2 - x1) + (notLast ? 0 : 1);
            // Runs go rightward, so a leftward segment starts at its second end, or one pixel
            // after it when that end is excluded: 7 to 2 with CapNotLast covers 3 to 7.
            const int start = x2 >= x1 ? x1 : (notLast ? x2 + 1 : x2);
            cfbHorzS(Rop, r.andWord, r.xorWord, words, stride, start + r.xorg, y1 + r.yorg, runLength);
            continue;
        }
        const int length = std::max(std::abs(x2 - x1), std::abs(y2 - y1));
        WalkInside<Rop>(r, x1, y1, x2, y2, length + (notLast ? 0 : 1));
    }
}

// The one-box paths draw against the clip's extents: with any other clip
// the box-by-box procedures draw instead.
bool OneBox(GCPtr gc) {
    // Only with a single rectangle do the extents equal the clip; with more they could cover
    // pixels outside it.
    RegionPtr clip = cfbGetGCPrivate(gc)->mi.compositeClip;
    return clip && RegionNumRects(clip) == 1;
}

}  // namespace

void cfb8LineSS1Rect(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    // At least two points are needed for a segment, and LineSS1Rect reads points[0] without
    // checking.
    if (count < 2 || !points) return;
    if (!OneBox(gc)) {
        cfbLineSS(drawable, gc, mode, count, points);
        return;
    }
    switch (cfbGetGCPrivate(gc)->mi.rop) {
    case GXcopy: LineSS1Rect<GXcopy>(drawable, gc, mode, count, points); break;
    case GXxor: LineSS1Rect<GXxor>(drawable, gc, mode, count, points); break;
    default: LineSS1Rect<GXset>(drawable, gc, mode, count, points); break;
    }
}

void cfb8SegmentSS1Rect(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    if (count < 1 || !segments) return;
    if (!OneBox(gc)) {
        cfbSegmentSS(drawable, gc, count, segments);
        return;
    }
    switch (cfbGetGCPrivate(gc)->mi.rop) {
    case GXcopy: SegmentSS1Rect<GXcopy>(drawable, gc, count, segments); break;
    case GXxor: SegmentSS1Rect<GXxor>(drawable, gc, count, segments); break;
    default: SegmentSS1Rect<GXset>(drawable, gc, count, segments); break;
    }
}

namespace {
template <int Rop>
void ClippedEntry(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, const BoxRecord& box,
                  bool endExcluded) {
    OneRect r;
    if (!GetOneRect(drawable, gc, &r)) return;
    // Replaces the clip extents after GetOneRect has set them. The bx and by bounds keep the old
    // values, which ClippedLine does not read.
    r.box = box;
    if (box.x1 >= box.x2 || box.y1 >= box.y2) return;
    ClippedLine<Rop>(r, x1, y1, x2, y2, endExcluded);
}
}  // namespace

void cfb8ClippedLineCopy(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, const BoxRecord& box,
                         bool endExcluded) {
    ClippedEntry<GXcopy>(drawable, gc, x1, y1, x2, y2, box, endExcluded);
}

void cfb8ClippedLineXor(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, const BoxRecord& box,
                        bool endExcluded) {
    ClippedEntry<GXxor>(drawable, gc, x1, y1, x2, y2, box, endExcluded);
}

void cfb8ClippedLineGeneral(DrawablePtr drawable, GCPtr gc, int x1, int y1, int x2, int y2, const BoxRecord& box,
                            bool endExcluded) {
    ClippedEntry<GXset>(drawable, gc, x1, y1, x2, y2, box, endExcluded);
}
