/*
 * Draws solid and dashed lines one pixel wide straight into eight-bit pixel memory, within the
 * GC's composite clip. The polyline and segment procedures read the clip, the pixel memory and the
 * reduced raster op once into a LineContext, shift the points by the drawable's origin, and cut
 * every line against the clip boxes. The pieces go to cfbBresS, cfbBresD, cfbHorzS or cfbVertS,
 * which do no clipping of their own. The GC must have been validated for the drawable beforehand,
 * because the clip and the and/xor words come from its private.
 */
#include "cfb/lines.h"

#include <cstdlib>

#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/raster_op_reduction.h"
#include "mi/dashes.h"
#include "mi/zero_width_clipping.h"
#include "mi/zero_width_lines.h"
#include "region_records.h"

namespace {

inline unsigned char* Bytes(CfbBits* base) {
    return reinterpret_cast<unsigned char*>(base);
}

// rop is a reduced rop, so GXcopy and GXxor can ignore andByte. Any other value, GXset included,
// takes the general form: a pixel 0x5A with and 0xF0 and xor 0x0F becomes 0x50 ^ 0x0F = 0x5F.
inline void StorePixel(int rop, unsigned char* p, unsigned char andByte, unsigned char xorByte) {
    if (rop == GXcopy)
        *p = xorByte;
    else if (rop == GXxor)
        *p ^= xorByte;
    else
        *p = static_cast<unsigned char>((*p & andByte) ^ xorByte);
}

// The walk shared by the solid lines: e already has e1 taken off.
template <int Rop>
void Walk(unsigned char* p, std::ptrdiff_t majorStep, std::ptrdiff_t minorStep, int64_t e, int64_t e1, int64_t e2,
          int64_t length, unsigned char andByte, unsigned char xorByte) {
    const int64_t e3 = e2 - e1;
    for (int64_t i = 0; i < length; ++i) {
        StorePixel(Rop, p, andByte, xorByte);
        p += majorStep;
        e += e1;
        if (e >= 0) {
            p += minorStep;
            e += e3;
        }
    }
}

// Everything a line procedure reads from the GC and the drawable once.
struct LineContext {
    CfbBits* base;
    int stride;  // 32-bit words per row
    int xorg, yorg;
    // Borrowed from the composite clip's region, so the context must not outlive it or a change to
    // it.
    const BoxRecord* boxes;
    long nbox;
    unsigned int bias;
    int rop;
    // The reduction of the GC's foreground. Sloped and vertical lines use only the low byte while
    // horizontal runs use the whole word, so the four bytes of each word must be equal for them to
    // agree.
    CfbBits andWord, xorWord;
};

// False means there is nothing to draw on: no composite clip, no pixel memory, or a clip without
// boxes. The context may then be only partly filled and must not be used.
[[nodiscard]] bool GetContext(DrawablePtr drawable, GCPtr gc, LineContext* ctx) {
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    RegionPtr clip = priv->mi.compositeClip;
    if (!clip) return false;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    if (!pixels.base) return false;
    ctx->base = reinterpret_cast<CfbBits*>(pixels.base);
    // The pixel memory's stride is in bytes, the drawing routines take 32-bit words.
    ctx->stride = static_cast<int>(pixels.stride >> 2);
    ctx->xorg = drawable->x;
    ctx->yorg = drawable->y;
    ctx->nbox = RegionNumRects(clip);
    ctx->boxes = RegionRects(clip);
    ctx->bias = miGetZeroLineBias(drawable->screen);
    ctx->rop = priv->mi.rop;
    ctx->andWord = priv->andWord;
    ctx->xorWord = priv->xorWord;
    return ctx->nbox > 0;
}

// A sloped line's Bresenham set-up.
struct LineSetup {
    int64_t adx, ady;
    int signdx, signdy, octant, axis;
    int64_t length;  // L, pixels along the major axis
    // e1 is added for a step along the major axis alone, e2 for a step that also moves along the
    // minor axis.
    int64_t e, e1, e2;
};

LineSetup SetUp(int x1, int y1, int x2, int y2, unsigned int bias) {
    LineSetup s{};
    // Widened before subtracting, as two 32-bit coordinates can lie almost 2^32 apart.
    const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
    s.adx = std::llabs(dx);
    s.ady = std::llabs(dy);
    s.signdx = dx < 0 ? -1 : 1;
    s.signdy = dy < 0 ? -1 : 1;
    s.octant = miOctantCode(dx, dy);
    int64_t m;
    // Equal extents make y the major axis; a single point does so too, with a length of 0.
    if (s.adx > s.ady) {
        s.axis = 0;
        s.length = s.adx;
        m = s.ady;
    } else {
        s.axis = 1;
        s.length = s.ady;
        m = s.adx;
    }
    s.e1 = 2 * m;
    s.e2 = 2 * m - 2 * s.length;
    // The walk moves along the minor axis when the error is 0 or more, so an exact tie steps. An
    // octant bias of 1 turns that 0 into -1 and the tie stays on its row or column instead.
    s.e = 2 * m - s.length - miOctantBias(bias, s.octant);
    return s;
}

// One piece of a line inside one box: where it starts, its error term and
// how far (along the major axis) its start lies from the line's.
struct Piece {
    int x, y;
    int64_t e;
    int64_t length;
    int64_t skipped;
};

// Clips the line against box. Returns 0 when the box holds none of its
// pixels, 1 for a clipped piece and 2 when the box holds the whole line.
// extraEnd: the line's own end point is one of its pixels.
int ClipToBox(const LineSetup& s, int x1, int y1, int x2, int y2, const BoxRecord& box, unsigned int bias,
              bool extraEnd, Piece* piece) {
    // Clip boxes exclude their x2 and y2, whereas the outcodes and the clipper take inclusive
    // limits, hence the - 1.
    const int oc1 = miOutcode(x1, y1, box.x1, box.y1, box.x2 - 1, box.y2 - 1);
    const int oc2 = miOutcode(x2, y2, box.x1, box.y1, box.x2 - 1, box.y2 - 1);
    if (!(oc1 | oc2)) {
        *piece = Piece{x1, y1, s.e, s.length + (extraEnd ? 1 : 0), 0};
        return 2;
    }
    // Both ends lie beyond the same side, so no pixel between them can be inside.
    if (oc1 & oc2) return 0;
    int nx1 = x1, ny1 = y1, nx2 = x2, ny2 = y2, clip1 = 0, clip2 = 0;
    // Moves the ends onto pixels the unclipped line would also draw, so pieces in neighbouring
    // boxes join without a seam. The extents can be as large as 2^32 - 1, which still fits an
    // unsigned int.
    if (miZeroClipLine(box.x1, box.y1, box.x2 - 1, box.y2 - 1, &nx1, &ny1, &nx2, &ny2, static_cast<unsigned int>(s.adx),
                       static_cast<unsigned int>(s.ady), &clip1, &clip2, s.octant, bias, oc1, oc2) == -1)
        return 0;
    int64_t length = s.axis == 0 ? std::llabs(int64_t{nx2} - nx1) : std::llabs(int64_t{ny2} - ny1);
    // A far end moved by the clipper is a pixel of the line and has to be drawn, unlike the line's
    // own end point. A line from x 0 to 10 cut at a box with x2 = 5 ends at 4: the distance is 4,
    // the pixel count 5.
    if (clip2 || extraEnd) ++length;
    int64_t e = s.e;
    int64_t skipped = 0;
    // Brings the error term to the new start: e2 for every minor move passed, e1 for every other
    // major step. With e = -1, e1 = 4 and e2 = -6, a start 3 across and 1 down gives -1 - 6 + 2 *
    // 4 = 1, the value an unclipped walk has at that pixel.
    if (clip1) {
        const int64_t cx = std::llabs(int64_t{nx1} - x1), cy = std::llabs(int64_t{ny1} - y1);
        // The moves and increments of a line between far 32-bit points may
        // reach 2^34 each; their products are taken in 128 bits.
        const __int128 e128 = s.axis == 0 ? __int128{e} + __int128{cy} * s.e2 + __int128{cx - cy} * s.e1
                                          : __int128{e} + __int128{cx} * s.e2 + __int128{cy - cx} * s.e1;
        e = static_cast<int64_t>(e128);
        // Counted along the major axis, because dashes advance by one for each pixel of that axis.
        skipped = s.axis == 0 ? cx : cy;
    }
    *piece = Piece{nx1, ny1, e, length, skipped};
    return 1;
}

void DrawSolidPiece(const LineContext& c, const LineSetup& s, const Piece& p) {
    if (p.length > 0)
        cfbBresS(c.rop, c.andWord, c.xorWord, c.base, c.stride, s.signdx, s.signdy, s.axis, p.x, p.y, p.e, s.e1, s.e2,
                 p.length);
}

// A sloped solid line, box by box.
void SolidSloped(const LineContext& c, int x1, int y1, int x2, int y2, bool extraEnd) {
    // The set-up belongs to the whole line and is shared by all boxes; only the start, error and
    // length differ from piece to piece.
    const LineSetup s = SetUp(x1, y1, x2, y2, c.bias);
    for (long b = 0; b < c.nbox; ++b) {
        Piece piece;
        const int r = ClipToBox(s, x1, y1, x2, y2, c.boxes[b], c.bias, extraEnd, &piece);
        if (r == 0) continue;
        DrawSolidPiece(c, s, piece);
        // Boxes of a region do not overlap, so once one holds the whole line the others hold none
        // of it.
        if (r == 2) return;
    }
}

// The rows ya..yb (inclusive) of column x, box by box.
void SolidVertical(const LineContext& c, int x, int64_t ya, int64_t yb) {
    if (ya > yb) return;
    for (long b = 0; b < c.nbox; ++b) {
        const BoxRecord& box = c.boxes[b];
        if (box.y2 <= ya) continue;
        // Boxes are sorted by their top edge, so none after this one can reach yb. A miss in x
        // only skips the box, since a later one may still hold the column.
        if (box.y1 > yb) break;
        if (x < box.x1 || x >= box.x2) continue;
        const int64_t top = ya > box.y1 ? ya : box.y1;
        const int64_t bottom = yb < box.y2 - 1 ? yb : box.y2 - 1;
        if (top <= bottom)
            cfbVertS(c.rop, c.andWord, c.xorWord, c.base, c.stride, x, static_cast<int>(top),
                     static_cast<int>(bottom - top + 1));
    }
}

// The columns xa..xb (inclusive) of row y, in the band that holds y.
void SolidHorizontal(const LineContext& c, int y, int64_t xa, int64_t xb) {
    if (xa > xb) return;
    long b = 0;
    while (b < c.nbox && c.boxes[b].y2 <= y) ++b;
    // y lies below the last band or in a gap between two bands.
    if (b == c.nbox || c.boxes[b].y1 > y) return;
    const short bandTop = c.boxes[b].y1;
    // Boxes of one band share their top edge and run from left to right, so the loop may stop at
    // the first box of another band or at one that starts past xb.
    for (; b < c.nbox && c.boxes[b].y1 == bandTop; ++b) {
        const BoxRecord& box = c.boxes[b];
        if (box.x2 <= xa) continue;
        if (box.x1 > xb) break;
        const int64_t left = xa > box.x1 ? xa : box.x1;
        const int64_t right = xb < box.x2 - 1 ? xb : box.x2 - 1;
        if (left <= right)
            cfbHorzS(c.rop, c.andWord, c.xorWord, c.base, c.stride, static_cast<int>(left), y,
                     static_cast<int>(right - left + 1));
    }
}

// One pixel, in the first box that holds it.
void StorePoint(const LineContext& c, int rop, CfbBits andWord, CfbBits xorWord, int x, int y) {
    for (long b = 0; b < c.nbox; ++b) {
        const BoxRecord& box = c.boxes[b];
        if (x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2) {
            unsigned char* p = Bytes(c.base) + static_cast<std::ptrdiff_t>(y) * c.stride * 4 + x;
            StorePixel(rop, p, static_cast<unsigned char>(andWord), static_cast<unsigned char>(xorWord));
            // Stopping at the first hit keeps an xor from being applied twice.
            return;
        }
    }
}

// 32-bit sums that wrap rather than overflow.
inline int Add32(int a, int b) {
    return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The points a polyline joins, in pixel-memory coordinates.
struct PolylineEnds {
    int firstX, firstY, lastX, lastY;
};

// Calls line(x1, y1, x2, y2) for each pair of consecutive points of a
// polyline of count points (at least 2), a relative point
// (CoordModePrevious) added to the one before; answers its first and last
// points.
template <class Line>
PolylineEnds WalkPolyline(const LineContext& c, int mode, int count, DDXPointPtr points, Line&& line) {
    const int firstX = Add32(points[0].x, c.xorg), firstY = Add32(points[0].y, c.yorg);
    int x1 = firstX, y1 = firstY, x2 = x1, y2 = y1;
    for (int i = 1; i < count; ++i) {
        if (mode == CoordModePrevious) {
            // x1 and y1 already include the drawable's origin, so only the offset is added. With
            // an origin of 100, a first point at 5 and a step of 3 give 105 and then 108.
            x2 = Add32(x1, points[i].x);
            y2 = Add32(y1, points[i].y);
        } else {
            x2 = Add32(points[i].x, c.xorg);
            y2 = Add32(points[i].y, c.yorg);
        }
        line(x1, y1, x2, y2);
        x1 = x2;
        y1 = y2;
    }
    return PolylineEnds{firstX, firstY, x2, y2};
}

// Dashes: the pattern's total length, to bring long distances into range.
int64_t DashTotal(GCPtr gc) {
    int64_t total = 0;
    for (int i = 0; i < gc->dashCount; ++i) total += gc->dashes[i];
    return total;
}

void StepDash(GCPtr gc, int64_t total, int64_t distance, int* index, int* offset) {
    // Besides a distance of 0, this keeps an empty pattern away from the modulo below.
    if (total <= 0 || distance <= 0) return;
    // Whole turns of the pattern change nothing; far 32-bit distances are
    // brought into the int range by dropping them.
    const int64_t dist = distance <= INT32_MAX ? distance : distance % total;
    // miStepDash takes an int. With a pattern of 10 pixels, a distance of 2147483648 is passed on
    // as 8.
    miStepDash(static_cast<int>(dist), index, gc->dashes, gc->dashCount, offset);
}

// Entry 0 of rops paints the even dashes with the foreground, entry 1 the odd dashes with the
// background; entry 1 is used only for double dashes.
struct DashContext {
    CfbReducedRop rops[2];
    bool doubleDash;
    int64_t total;
};

DashContext GetDashContext(GCPtr gc, const LineContext& c) {
    DashContext d{};
    // CfbReducedRop lists the xor word before the and word, the reverse of LineContext.
    d.rops[0] = CfbReducedRop{static_cast<unsigned char>(c.rop), c.xorWord, c.andWord};
    CfbBits andWord = 0, xorWord = 0;
    // The GC private holds only the foreground's reduction, so the background is reduced here,
    // once per request.
    const int rop = cfbReduceRasterOp(gc->alu, gc->background, gc->planeMask, &andWord, &xorWord);
    d.rops[1] = CfbReducedRop{static_cast<unsigned char>(rop), xorWord, andWord};
    d.doubleDash = gc->lineStyle == LineDoubleDash;
    d.total = DashTotal(gc);
    return d;
}

// One dashed line, box by box. The live dash state advances over the
// line as a whole; pieces in several boxes work on copies.
void DashedLine(const LineContext& c, const DashContext& d, GCPtr gc, int x1, int y1, int x2, int y2, bool extraEnd,
                int* index, int* offset) {
    const LineSetup s = SetUp(x1, y1, x2, y2, c.bias);
    if (s.length == 0 && !extraEnd) return;
    bool whole = false;
    for (long b = 0; b < c.nbox && !whole; ++b) {
        Piece piece;
        const int r = ClipToBox(s, x1, y1, x2, y2, c.boxes[b], c.bias, extraEnd, &piece);
        if (r == 0) continue;
        if (r == 2) {
            // The live index and offset are passed in, and cfbBresD moves them on itself; that is
            // why the step at the end is left out for a whole line.
            cfbBresD(d.rops, index, gc->dashes, gc->dashCount, offset, d.doubleDash, c.base, c.stride, s.signdx,
                     s.signdy, s.axis, piece.x, piece.y, piece.e, s.e1, s.e2, piece.length);
            whole = true;
            break;
        }
        if (piece.length <= 0) continue;
        // Each piece starts from the state at the line's own start, whatever order the boxes come
        // in. With dashes of 4 and 4 from offset 0, a piece that begins 6 pixels in starts at
        // index 1, offset 2.
        int pieceIndex = *index, pieceOffset = *offset;
        StepDash(gc, d.total, piece.skipped, &pieceIndex, &pieceOffset);
        cfbBresD(d.rops, &pieceIndex, gc->dashes, gc->dashCount, &pieceOffset, d.doubleDash, c.base, c.stride, s.signdx,
                 s.signdy, s.axis, piece.x, piece.y, piece.e, s.e1, s.e2, piece.length);
    }
    // Needed even when no box was touched: the next line of a polyline carries on the pattern as
    // if this one had been drawn in full.
    if (!whole) StepDash(gc, d.total, s.length, index, offset);
}

}  // namespace

// Takes e as SetUp or ClipToBox leaves it and stride in 32-bit words. Every pixel of the walk must
// lie in the pixel memory, as nothing is checked here.
void cfbBresS(int rop, CfbBits andWord, CfbBits xorWord, CfbBits* base, int stride, int signdx, int signdy, int axis,
              int x, int y, int64_t e, int64_t e1, int64_t e2, int64_t length) {
    if (length <= 0) return;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(stride) * 4;
    unsigned char* p = Bytes(base) + static_cast<std::ptrdiff_t>(y) * row + x;
    const std::ptrdiff_t xstep = signdx, ystep = signdy * row;
    // Both steps are byte distances. With a stride of 25 words a row is 100 bytes, so a steep line
    // going up has a major step of -100 and a minor step of 1 or -1.
    const std::ptrdiff_t major = axis == 0 ? xstep : ystep, minor = axis == 0 ? ystep : xstep;
    const auto a = static_cast<unsigned char>(andWord), xr = static_cast<unsigned char>(xorWord);
    // Walk adds e1 before its first test, so it is taken off once here.
    e -= e1;
    // Choosing the instance here makes the rop a constant inside the loop. GXset stands for every
    // rop that needs both the and and the xor byte.
    if (rop == GXcopy)
        Walk<GXcopy>(p, major, minor, e, e1, e2, length, a, xr);
    else if (rop == GXxor)
        Walk<GXxor>(p, major, minor, e, e1, e2, length, a, xr);
    else
        Walk<GXset>(p, major, minor, e, e1, e2, length, a, xr);
}

void cfbBresD(const CfbReducedRop rops[2], int* dashIndex, const unsigned char* dashes, int dashCount, int* dashOffset,
              bool doubleDash, CfbBits* base, int stride, int signdx, int signdy, int axis, int x, int y, int64_t e,
              int64_t e1, int64_t e2, int64_t length) {
    // Returns with the caller's dash index and offset untouched.
    if (length <= 0 || !dashes || dashCount <= 0) return;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(stride) * 4;
    unsigned char* p = Bytes(base) + static_cast<std::ptrdiff_t>(y) * row + x;
    const std::ptrdiff_t xstep = signdx, ystep = signdy * row;
    const std::ptrdiff_t major = axis == 0 ? xstep : ystep, minor = axis == 0 ? ystep : xstep;
    const int64_t e3 = e2 - e1;
    int index = *dashIndex;
    if (index < 0 || index >= dashCount) index = 0;
    int used = *dashOffset;
    e -= e1;
    for (int64_t i = 0; i < length; ++i) {
        // A loop rather than a single test, so that dashes of length 0 are passed over. It ends
        // only if the list has at least one length above 0.
        while (used >= dashes[index]) {
            used = 0;
            if (++index == dashCount) index = 0;
        }
        // Even dashes are always drawn, odd ones only for double dashes. A gap still uses up its
        // pixels and moves the walk on.
        if (!(index & 1) || doubleDash) {
            const CfbReducedRop& r = rops[index & 1];
            *p = static_cast<unsigned char>((*p & static_cast<unsigned char>(r.andWord)) ^
                                            static_cast<unsigned char>(r.xorWord));
        }
        ++used;
        p += major;
        e += e1;
        if (e >= 0) {
            p += minor;
            e += e3;
        }
    }
    *dashIndex = index;
    *dashOffset = used;
}

void cfbHorzS(int rop, CfbBits andWord, CfbBits xorWord, CfbBits* base, int stride, int x, int y, int length) {
    if (length <= 0) return;
    CfbBits* w = base + static_cast<std::ptrdiff_t>(y) * stride + (x >> CFB_PWSH);
    const CfbRunMasks m = cfbMaskRun(x, length);
    // Bits outside the mask keep their value, since the and part is all ones there and the xor
    // part 0. With mask 0x0000FFFF, and word 0 and xor word 0x07070707, 0x11223344 becomes
    // 0x11220707.
    auto masked = [&](CfbBits* word, CfbBits mask) { *word = (*word & (andWord | ~mask)) ^ (xorWord & mask); };
    // w advances only past a partial first word, so the whole words start at the right place
    // either way. A run of 10 pixels from x = 3 is 1 pixel, two whole words and 1 pixel.
    if (m.startMask) masked(w++, m.startMask);
    if (rop == GXcopy) {
        for (int i = 0; i < m.wholeWords; ++i) *w++ = xorWord;
    } else if (rop == GXxor) {
        for (int i = 0; i < m.wholeWords; ++i) *w++ ^= xorWord;
    } else {
        for (int i = 0; i < m.wholeWords; ++i, ++w) *w = (*w & andWord) ^ xorWord;
    }
    if (m.endMask) masked(w, m.endMask);
}

void cfbVertS(int rop, CfbBits andWord, CfbBits xorWord, CfbBits* base, int stride, int x, int y, int length) {
    if (length <= 0) return;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(stride) * 4;
    unsigned char* p = Bytes(base) + static_cast<std::ptrdiff_t>(y) * row + x;
    const auto a = static_cast<unsigned char>(andWord), xr = static_cast<unsigned char>(xorWord);
    for (int i = 0; i < length; ++i, p += row) StorePixel(rop, p, a, xr);
}

// Every line draws its start and leaves out its end, which the next line draws as its own start; a
// joint is thus painted once, which matters for xor. Two equal points draw nothing as a line, and
// the final end point then supplies the single pixel.
void cfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    if (count < 2 || !points) return;
    LineContext c;
    if (!GetContext(drawable, gc, &c)) return;
    const PolylineEnds ends = WalkPolyline(c, mode, count, points, [&c](int x1, int y1, int x2, int y2) {
        if (x1 == x2) {
            // Running backwards, the left-out end is the smaller coordinate: from 10 to 4 the rows
            // are 5 to 10.
            if (y2 < y1)
                SolidVertical(c, x1, int64_t{y2} + 1, y1);
            else
                SolidVertical(c, x1, y1, int64_t{y2} - 1);
        } else if (y1 == y2) {
            if (x2 < x1)
                SolidHorizontal(c, y1, int64_t{x2} + 1, x1);
            else
                SolidHorizontal(c, y1, x1, int64_t{x2} - 1);
        } else {
            SolidSloped(c, x1, y1, x2, y2, false);
        }
    });
    // The last end point, once, unless it closes the polyline.
    if (gc->capStyle != CapNotLast && (ends.lastX != ends.firstX || ends.lastY != ends.firstY || count == 2))
        StorePoint(c, c.rop, c.andWord, c.xorWord, ends.lastX, ends.lastY);
}

void cfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    if (count < 1 || !segments) return;
    LineContext c;
    if (!GetContext(drawable, gc, &c)) return;
    const bool notLast = gc->capStyle == CapNotLast;
    for (int i = 0; i < count; ++i) {
        const int x1 = Add32(segments[i].x1, c.xorg), y1 = Add32(segments[i].y1, c.yorg);
        const int x2 = Add32(segments[i].x2, c.xorg), y2 = Add32(segments[i].y2, c.yorg);
        // Puts the end point back into the range. From 3 to 7 the rows are 3 to 7 with extra 1 and
        // 3 to 6 with 0; a segment of equal ends then draws one pixel or none.
        const int extra = notLast ? 0 : 1;
        if (x1 == x2) {
            if (y2 < y1)
                SolidVertical(c, x1, int64_t{y2} + 1 - extra, y1);
            else
                SolidVertical(c, x1, y1, int64_t{y2} - 1 + extra);
        } else if (y1 == y2) {
            if (x2 < x1)
                SolidHorizontal(c, y1, int64_t{x2} + 1 - extra, x1);
            else
                SolidHorizontal(c, y1, x1, int64_t{x2} - 1 + extra);
        } else {
            SolidSloped(c, x1, y1, x2, y2, !notLast);
        }
    }
}

void cfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    if (count < 2 || !points) return;
    LineContext c;
    if (!GetContext(drawable, gc, &c)) return;
    const DashContext d = GetDashContext(gc, c);
    // One index and offset serve the whole polyline, so the pattern runs on through the joints
    // instead of restarting at each line.
    int index = 0, offset = 0;
    miStepDash(gc->dashOffset, &index, gc->dashes, gc->dashCount, &offset);
    const PolylineEnds ends = WalkPolyline(c, mode, count, points, [&](int x1, int y1, int x2, int y2) {
        DashedLine(c, d, gc, x1, y1, x2, y2, false, &index, &offset);
    });
    if (gc->capStyle != CapNotLast && (!(index & 1) || d.doubleDash) &&
        (ends.lastX != ends.firstX || ends.lastY != ends.firstY || count == 2)) {
        const CfbReducedRop& r = d.rops[index & 1];
        StorePoint(c, GXset, r.andWord, r.xorWord, ends.lastX, ends.lastY);
    }
}

void cfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    if (count < 1 || !segments) return;
    LineContext c;
    if (!GetContext(drawable, gc, &c)) return;
    const DashContext d = GetDashContext(gc, c);
    // The dash offset is resolved once, and every segment below starts from a copy of the result,
    // so segments do not influence each other's pattern.
    int startIndex = 0, startOffset = 0;
    miStepDash(gc->dashOffset, &startIndex, gc->dashes, gc->dashCount, &startOffset);
    const bool extraEnd = gc->capStyle != CapNotLast;
    for (int i = 0; i < count; ++i) {
        const int x1 = Add32(segments[i].x1, c.xorg), y1 = Add32(segments[i].y1, c.yorg);
        const int x2 = Add32(segments[i].x2, c.xorg), y2 = Add32(segments[i].y2, c.yorg);
        int index = startIndex, offset = startOffset;
        // The end point is part of the walk here, so it takes the dash it falls in, and a segment
        // of equal ends still has one pixel to draw. The advanced copies are dropped afterwards.
        DashedLine(c, d, gc, x1, y1, x2, y2, extraEnd, &index, &offset);
    }
}
