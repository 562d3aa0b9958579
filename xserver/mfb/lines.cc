/*
 * Turns polyline and segment requests into runs of bits written directly to a depth-1 drawable's
 * words. The four entry points at the end go through Polyline or Segments, which call Setup once
 * per request and then hand each line to DrawVertical, DrawHorizontal or DrawBresenham. Those
 * three clip against the composite clip's boxes and pass the visible parts to the mfbHorzS,
 * mfbVertS, mfbBresS and mfbBresD workers, which do no clipping themselves. Setup must succeed
 * before the LineContext is read. The clip boxes are expected in region order, disjoint and sorted
 * by bands, because several loops stop early on that basis.
 */
#include "mfb/lines.h"

#include <algorithm>

#include "mfb/screen_init.h"
#include "mi/dashes.h"
#include "mi/drawing_helpers.h"
#include "mi/zero_width_clipping.h"
#include "mi/zero_width_lines.h"
#include "region_records.h"
#include "screen_records.h"

namespace {

inline void ApplyBit(int rop, MfbBits* word, MfbBits bit) {
    switch (rop) {
    case RROP_BLACK: *word &= ~bit; break;
    case RROP_WHITE: *word |= bit; break;
    case RROP_INVERT: *word ^= bit; break;
    default: break;
    }
}

// Splits x into a word index (x >> MFB_PWSH) and a pixel within that word (x & MFB_PIM). There is
// no bounds check, so x and y must already be clipped.
inline void ApplyPixel(int rop, MfbBits* base, long stride, int64_t x, int64_t y) {
    ApplyBit(rop, base + y * stride + (x >> MFB_PWSH), mask[x & MFB_PIM]);
}

inline void ApplyMasked(int rop, MfbBits* word, MfbBits m) {
    switch (rop) {
    case RROP_BLACK: *word &= ~m; break;
    case RROP_WHITE: *word |= m; break;
    case RROP_INVERT: *word ^= m; break;
    default: break;
    }
}

int64_t Abs(int64_t v) {
    return v < 0 ? -v : v;
}

// What every line of one request shares.
struct LineContext {
    // Coordinates used with base already include the drawable's origin, which Polyline and
    // Segments add.
    MfbBits* base;
    long stride;
    // Borrowed from the GC's composite clip, so the clip must not change while the context is in
    // use.
    const BoxRecord* boxes;
    long boxCount;
    unsigned int bias;
    // The private holds one reduced rop, which serves the foreground; Setup reduces the
    // background's from the same alu for double dashes.
    int fgRop, bgRop;
    bool dashed, doubleDash, capNotLast;
    const unsigned char* dashes;
    int dashCount;
};

// On a false return ctx is left unfilled, so callers must return without touching it.
bool Setup(DrawablePtr drawable, GCPtr gc, bool dashed, LineContext* ctx) {
    if (!(gc->planeMask & 1)) return false;
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    const RegionRecord* clip = priv->mi.compositeClip;
    if (!clip || RegionNumRects(clip) == 0) return false;
    const MfbPixels pixels = mfbDrawablePixels(drawable);
    ctx->base = pixels.base;
    ctx->stride = static_cast<long>(pixels.stride);
    ctx->boxes = RegionRects(clip);
    ctx->boxCount = RegionNumRects(clip);
    ctx->bias = miGetZeroLineBias(drawable->screen);
    ctx->fgRop = priv->mi.rop;
    ctx->bgRop = mfbReduceRop(gc->alu, gc->background);
    ctx->dashed = dashed;
    ctx->doubleDash = gc->lineStyle == LineDoubleDash;
    ctx->capNotLast = gc->capStyle == CapNotLast;
    ctx->dashes = gc->dashes;
    ctx->dashCount = gc->dashCount;
    return true;
}

// The dash position at the start of a line: (0, 0) moved by the offset.
void DashStart(GCPtr gc, int* index, int* offset) {
    *index = 0;
    *offset = 0;
    // With dashes {4, 2} and a dash offset of 5, the position becomes index 1, offset 1: one pixel
    // into the second dash.
    miStepDash(gc->dashOffset, index, gc->dashes, gc->dashCount, offset);
}

// Solid vertical and horizontal lines: runs cut by the boxes. The end
// point is included for segments (unless CapNotLast), excluded for
// polylines.
void DrawVertical(const LineContext& c, int64_t x, int64_t y1, int64_t y2, bool segment) {
    int64_t top, bottom;
    const bool withEnd = segment && !c.capNotLast;
    if (y1 <= y2) {
        top = y1;
        bottom = y2 + (withEnd ? 1 : 0);
    } else {
        // Walking upward, y1 is the bottom pixel and stays included. For y1 = 5, y2 = 2 without
        // the end point, top is 3 and bottom 6, so rows 3 to 5 are lit.
        top = y2 + (withEnd ? 0 : 1);
        bottom = y1 + 1;
    }
    // Boxes are sorted by band from the top, so those ending above the run can be skipped, and the
    // next loop can stop at the first box that begins below it.
    long i = 0;
    while (i < c.boxCount && c.boxes[i].y2 <= top) ++i;
    for (; i < c.boxCount && c.boxes[i].y1 < bottom; ++i) {
        const BoxRecord& b = c.boxes[i];
        // This continues rather than breaks, since a box in a lower band may still hold x.
        if (x < b.x1 || x >= b.x2) continue;
        const int64_t from = std::max<int64_t>(top, b.y1), to = std::min<int64_t>(bottom, b.y2);
        if (from < to)
            mfbVertS(c.fgRop, c.base, c.stride, static_cast<int>(x), static_cast<int>(from),
                     static_cast<int>(to - from));
    }
}

void DrawHorizontal(const LineContext& c, int64_t y, int64_t x1, int64_t x2, bool segment) {
    int64_t left, right;
    const bool withEnd = segment && !c.capNotLast;
    if (x1 <= x2) {
        left = x1;
        right = x2 + (withEnd ? 1 : 0);
    } else {
        left = x2 + (withEnd ? 0 : 1);
        right = x1 + 1;
    }
    long i = 0;
    while (i < c.boxCount && c.boxes[i].y2 <= y) ++i;
    // The row lies below the last band or in a gap between two bands, so nothing is visible.
    if (i == c.boxCount || c.boxes[i].y1 > y) return;
    const short bandTop = c.boxes[i].y1;
    // The boxes of a band share y1 and run left to right, which is why the loop ends when y1
    // changes and may break once a box starts at or past the right end.
    for (; i < c.boxCount && c.boxes[i].y1 == bandTop; ++i) {
        const BoxRecord& b = c.boxes[i];
        if (b.x2 <= left) continue;
        if (b.x1 >= right) break;
        const int64_t from = std::max<int64_t>(left, b.x1), to = std::min<int64_t>(right, b.x2);
        if (from < to)
            mfbHorzS(c.fgRop, c.base, c.stride, static_cast<int>(from), static_cast<int>(y),
                     static_cast<int>(to - from));
    }
}

// One sloped (or, for dashes, any) line from (x1, y1) to (x2, y2), box by
// box. For dashes, *index and *offset are the position at its start; a
// polyline's position is moved on by the line's length.
void DrawBresenham(const LineContext& c, int64_t x1, int64_t y1, int64_t x2, int64_t y2, bool segment, int* index,
                   int* offset) {
    const int64_t dx = x2 - x1, dy = y2 - y1;
    const int64_t adx = Abs(dx), ady = Abs(dy);
    const int signdx = dx < 0 ? -1 : 1, signdy = dy < 0 ? -1 : 1;
    const int octant = miOctantCode(dx, dy);
    const int axis = (octant & YMAJOR) ? 1 : 0;
    const MiBresenhamTerms terms = miBresenhamTerms(adx, ady, octant, c.bias);
    // e1 is added to the error on a step along the major axis alone, e2 on a step along both axes;
    // the clipping correction below depends on this pairing.
    const int64_t e1 = terms.e1, e2 = terms.e2, e = terms.e, major = terms.length;
    const bool withEnd = segment && !c.capNotLast;
    bool whole = false;
    for (long i = 0; i < c.boxCount; ++i) {
        const BoxRecord& box = c.boxes[i];
        // Region boxes exclude x2 and y2 while the outcode edges are inclusive, hence the - 1.
        const int oc1 = miOutcode(x1, y1, box.x1, box.y1, box.x2 - 1, box.y2 - 1);
        const int oc2 = miOutcode(x2, y2, box.x1, box.y1, box.x2 - 1, box.y2 - 1);
        if (!(oc1 | oc2)) {
            const int64_t len = major + (withEnd ? 1 : 0);
            if (c.dashed)
                mfbBresD(c.fgRop, c.bgRop, index, c.dashes, c.dashCount, offset, c.doubleDash, c.base, c.stride, signdx,
                         signdy, axis, static_cast<int>(x1), static_cast<int>(y1), e, e1, e2, len);
            else
                mfbBresS(c.fgRop, c.base, c.stride, signdx, signdy, axis, static_cast<int>(x1), static_cast<int>(y1), e,
                         e1, e2, len);
            // Disjoint boxes mean a line wholly inside one touches no other. mfbBresD has then
            // already moved the dash position by len, which for a polyline equals major.
            whole = true;
            break;
        }
        // Both ends lie beyond the same edge, so the line cannot cross this box.
        if (oc1 & oc2) continue;
        // miZeroClipLine changes the end points in place, so each box works on fresh copies of the
        // unclipped ones.
        int nx1 = static_cast<int>(x1), ny1 = static_cast<int>(y1);
        int nx2 = static_cast<int>(x2), ny2 = static_cast<int>(y2);
        int clip1 = 0, clip2 = 0;
        if (miZeroClipLine(box.x1, box.y1, box.x2 - 1, box.y2 - 1, &nx1, &ny1, &nx2, &ny2,
                           static_cast<unsigned int>(adx), static_cast<unsigned int>(ady), &clip1, &clip2, octant,
                           c.bias, oc1, oc2) == -1)
            continue;
        int64_t len = axis == 0 ? Abs(int64_t{nx2} - nx1) : Abs(int64_t{ny2} - ny1);
        // A clipped end is a pixel of the line inside the box rather than its true end, so it must
        // be lit. An x-major line from 0 to 10 cut at x = 4 has a distance of 4 but lights 5
        // pixels.
        if (clip2 || withEnd) ++len;
        if (len <= 0) continue;
        int64_t err = e;
        const int64_t clipdx = Abs(nx1 - x1), clipdy = Abs(ny1 - y1);
        // Replays the steps skipped by clipping, so the visible part lights the same pixels as the
        // unclipped line. If the start of an x-major line moved 5 columns and 2 rows, 2 steps were
        // diagonal and 3 straight, adding 2 * e2 + 3 * e1.
        if (clip1) {
            if (axis == 0)
                err += clipdy * e2 + (clipdx - clipdy) * e1;
            else
                err += clipdx * e2 + (clipdy - clipdx) * e1;
        }
        if (c.dashed) {
            // Each box measures its dash position from the start of the line, so it advances
            // copies; changing *index here would shift the pattern in the next box.
            int boxIndex = *index, boxOffset = *offset;
            miStepDash(static_cast<int>(axis == 0 ? clipdx : clipdy), &boxIndex, c.dashes, c.dashCount, &boxOffset);
            mfbBresD(c.fgRop, c.bgRop, &boxIndex, c.dashes, c.dashCount, &boxOffset, c.doubleDash, c.base, c.stride,
                     signdx, signdy, axis, nx1, ny1, err, e1, e2, len);
        } else {
            mfbBresS(c.fgRop, c.base, c.stride, signdx, signdy, axis, nx1, ny1, err, e1, e2, len);
        }
    }
    // Runs even if no box showed any of the line, so that the pattern on the following polyline
    // segment stays in phase.
    if (c.dashed && !whole) miStepDash(static_cast<int>(major), index, c.dashes, c.dashCount, offset);
}

// The first box holding the point, or none.
const BoxRecord* BoxHolding(const LineContext& c, int64_t x, int64_t y) {
    for (long i = 0; i < c.boxCount; ++i) {
        const BoxRecord& b = c.boxes[i];
        // Boxes are sorted by y, so once one starts below the point no later box can hold it.
        if (y < b.y1) return nullptr;
        if (x >= b.x1 && x < b.x2 && y >= b.y1 && y < b.y2) return &b;
    }
    return nullptr;
}

void Polyline(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points, bool dashed) {
    LineContext c;
    if (count <= 0 || !Setup(drawable, gc, dashed, &c)) return;
    int index = 0, offset = 0;
    if (dashed) DashStart(gc, &index, &offset);
    const int64_t xorg = drawable->x, yorg = drawable->y;
    int64_t x1 = points[0].x + xorg, y1 = points[0].y + yorg;
    const int64_t firstX = x1, firstY = y1;
    int64_t x2 = x1, y2 = y1;
    for (int i = 1; i < count; ++i) {
        // The previous point is passed because in relative mode each point is an offset from it.
        // Sums are kept in 64 bits since they can outgrow the 16-bit protocol range.
        const MiWidePoint next = miNextAbsolutePoint(mode, {x1, y1}, points[i], {xorg, yorg});
        x2 = next.x;
        y2 = next.y;
        // Each line omits its end point, so a shared vertex is lit once; under RROP_INVERT a
        // second write would turn it back.
        if (!dashed && x1 == x2)
            DrawVertical(c, x1, y1, y2, false);
        else if (!dashed && y1 == y2)
            DrawHorizontal(c, y1, x1, x2, false);
        else
            DrawBresenham(c, x1, y1, x2, y2, false, &index, &offset);
        x1 = x2;
        y1 = y2;
    }
    // A polyline that closes on its first point has already lit it, so the last point is skipped.
    // Two equal points are the exception: their line has no length and would otherwise leave no
    // pixel.
    if (c.capNotLast || count < 2 || (x2 == firstX && y2 == firstY && count != 2)) return;
    // index now describes the end point itself; an odd dash without double dashing is a gap.
    if (dashed && (index & 1) && !c.doubleDash) return;
    const BoxRecord* box = BoxHolding(c, x2, y2);
    if (box) ApplyPixel((index & 1) ? c.bgRop : c.fgRop, c.base, c.stride, x2, y2);
}

void Segments(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments, bool dashed) {
    LineContext c;
    if (count <= 0 || !Setup(drawable, gc, dashed, &c)) return;
    int startIndex = 0, startOffset = 0;
    if (dashed) DashStart(gc, &startIndex, &startOffset);
    const int64_t xorg = drawable->x, yorg = drawable->y;
    for (int i = 0; i < count; ++i) {
        const int64_t x1 = segments[i].x1 + xorg, y1 = segments[i].y1 + yorg;
        const int64_t x2 = segments[i].x2 + xorg, y2 = segments[i].y2 + yorg;
        if (!dashed && x1 == x2) {
            DrawVertical(c, x1, y1, y2, true);
        } else if (!dashed && y1 == y2) {
            DrawHorizontal(c, y1, x1, x2, true);
        } else {
            // Fresh copies restart the pattern at the GC's dash offset for each segment, whatever
            // DrawBresenham does to them.
            int index = startIndex, offset = startOffset;
            DrawBresenham(c, x1, y1, x2, y2, true, &index, &offset);
        }
    }
}

// One Bresenham step from a pixel: along the minor axis too when the
// error term e is not negative (axis 0: x is the major axis).
inline void BresenhamStep(int axis, int signdx, int signdy, int64_t e1, int64_t e2, int64_t& e, int64_t& x,
                          int64_t& y) {
    if (e >= 0) {
        if (axis == 0)
            y += signdy;
        else
            x += signdx;
        e += e2;
    } else {
        e += e1;
    }
    if (axis == 0)
        x += signdx;
    else
        y += signdy;
}

}  // namespace

void mfbBresS(int rop, MfbBits* base, long stride, int signdx, int signdy, int axis, int x1, int y1, int64_t e,
              int64_t e1, int64_t e2, int64_t len) {
    if (len <= 0 || rop == RROP_NOP) return;
    int64_t x = x1, y = y1;
    // For example, axis 0 with e = -2, e1 = 8, e2 = -12 from (0, 0) lights (0, 0), (1, 0), (2, 1),
    // (3, 1), as e runs -2, 6, -6, 2.
    for (int64_t n = 0; n < len; ++n) {
        ApplyPixel(rop, base, stride, x, y);
        BresenhamStep(axis, signdx, signdy, e1, e2, e, x, y);
    }
}

void mfbBresD(int fgRop, int bgRop, int* index, const unsigned char* dashes, int dashCount, int* offset,
              bool doubleDash, MfbBits* base, long stride, int signdx, int signdy, int axis, int x1, int y1, int64_t e,
              int64_t e1, int64_t e2, int64_t len) {
    // Unlike mfbBresS, there is no early return for RROP_NOP, because the dash position must
    // advance even where nothing is lit.
    if (len <= 0 || dashCount <= 0) return;
    int i = *index;
    // With dashes {3, 2}, offset 1 and len 4, two pixels finish dash 0 and two fill dash 1, so the
    // position returned is index 0, offset 0.
    int remaining = dashes[i] - *offset;
    auto ropOf = [&](int dash) { return (dash & 1) ? (doubleDash ? bgRop : RROP_NOP) : fgRop; };
    int rop = ropOf(i);
    int64_t x = x1, y = y1;
    for (int64_t n = 0; n < len; ++n) {
        ApplyPixel(rop, base, stride, x, y);
        BresenhamStep(axis, signdx, signdy, e1, e2, e, x, y);
        if (--remaining <= 0) {
            // Zero-length dashes are skipped; the GC layer never holds a
            // list of nothing but zeros, the bound only guards the loop.
            for (int k = 0; k < dashCount; ++k) {
                if (++i == dashCount) i = 0;
                if (dashes[i] != 0) break;
            }
            remaining = dashes[i];
            rop = ropOf(i);
            if (remaining <= 0) break;
        }
    }
    *index = i;
    *offset = dashes[i] - remaining;
}

void mfbHorzS(int rop, MfbBits* base, long stride, int x1, int y1, int len) {
    if (rop == RROP_NOP || len == 0) return;
    // Converts to a rightward run: x1 = 10 with len -3 becomes x1 = 8 with len 3, covering 8 to
    // 10.
    if (len < 0) {
        x1 += len + 1;
        len = -len;
    }
    MfbBits* p = base + static_cast<long>(y1) * stride + (x1 >> MFB_PWSH);
    const int start = x1 & MFB_PIM;
    // The run ends before the last pixel of its first word, so one mask with both edges covers it.
    // A run reaching the word's end takes the general path below.
    if (start + len < MFB_PPW) {
        ApplyMasked(rop, p, partmasks[start][len & MFB_PIM]);
        return;
    }
    const MfbBits startMask = starttab[start];
    const MfbBits endMask = endtab[(x1 + len) & MFB_PIM];
    long words;
    if (startMask) {
        ApplyMasked(rop, p++, startMask);
        // With 32-pixel words, start 28 and len 40, the first word takes 4 pixels, (28 + 40 - 32)
        // >> 5 gives 1 full word, and the end mask covers the last 4.
        words = (start + len - MFB_PPW) >> MFB_PWSH;
    } else {
        words = len >> MFB_PWSH;
    }
    for (long n = 0; n < words; ++n) ApplyMasked(rop, p++, MFB_ALL_ONES);
    // A zero or full end mask means the run stops on a word boundary. Skipping it avoids touching
    // a word past the run.
    if (endMask && endMask != MFB_ALL_ONES) ApplyMasked(rop, p, endMask);
}

void mfbVertS(int rop, MfbBits* base, long stride, int x1, int y1, int len) {
    if (rop == RROP_NOP || len == 0) return;
    long step = stride;
    if (len < 0) {
        step = -stride;
        len = -len;
    }
    MfbBits* p = base + static_cast<long>(y1) * stride + (x1 >> MFB_PWSH);
    // The column never changes, so one bit serves every row and only the word pointer moves,
    // upward when len was negative.
    const MfbBits bit = mask[x1 & MFB_PIM];
    for (int n = 0; n < len; ++n, p += step) ApplyBit(rop, p, bit);
}

void mfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    Polyline(drawable, gc, mode, count, points, false);
}

void mfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    Segments(drawable, gc, count, segments, false);
}

// Dashed requests send even horizontal and vertical lines through DrawBresenham, since the run
// workers cannot follow a dash pattern.
void mfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    Polyline(drawable, gc, mode, count, points, true);
}

void mfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments) {
    Segments(drawable, gc, count, segments, true);
}
