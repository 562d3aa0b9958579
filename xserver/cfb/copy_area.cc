// Area and plane copies: the front end that clips a copy, and the plane
// copy blitters into eight-bit drawables.
#include "cfb/copy_area.h"

#include <cassert>
#include <climits>

#include "mi/drawing_helpers.h"
#include "cfb/stipple_tables.h"
#include "cfb/copy_plane_to_bitmap.h"
#include "cfb/privates.h"
#include "cfb/box_blitters.h"
#include "mfb/copy_clipping.h"
#include "mfb/copy_order.h"
#include "cfb/get_spans.h"
#include "dix/windows.h"
#include "mfb/bit_masks.h"
#include "mi/exposures.h"
#include "mi/gc_procedures.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// The area blitters in the front end's form; they have no bit plane.
template <CfbBitbltProcPtr Member>
void AreaBlit(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
              unsigned long planeMask, unsigned long) {
    Member(source, destination, alu, region, points, planeMask);
}

CfbBoxBlitProcPtr AreaBlitFor(int alu, unsigned long planeMask) {
    const CfbBitbltProcPtr member = cfbBitbltMember(alu, planeMask);
    if (member == cfbDoBitbltCopy) return AreaBlit<cfbDoBitbltCopy>;
    if (member == cfbDoBitbltXor) return AreaBlit<cfbDoBitbltXor>;
    if (member == cfbDoBitbltOr) return AreaBlit<cfbDoBitbltOr>;
    return AreaBlit<cfbDoBitbltGeneral>;
}

// Releases what one cfbBitBlt call holds, on every return.
struct BlitTemporaries {
    RegionRecord destination{};
    bool destinationMade = false;
    RegionPtr sourceClip = nullptr;
    bool sourceClipMade = false;
    ~BlitTemporaries() {
        if (destinationMade) miRegionUninit(&destination);
        if (sourceClipMade) miRegionDestroy(sourceClip);
    }
};

// ---- Writing opaque-stipple words from a row of bits ------------------------
// 32 bits of a bit row from bit position bit on (it may be negative): bit
// k of the answer is bit (bit + k) of the row. Only the row's words
// firstWord to lastWord are read; the others count as 0.
inline CfbBits FetchBits(const unsigned char* row, long bit, long firstWord, long lastWord) {
    const long word = bit >> 5;  // rounds towards minus infinity
    const int offset = static_cast<int>(bit - word * 32);
    auto at = [&](long i) -> CfbBits { return i >= firstWord && i <= lastWord ? cfbLoadWord(row + i * 4) : 0; };
    CfbBits v = at(word) >> offset;
    if (offset) v |= at(word + 1) << (32 - offset);
    return v;
}

// Destination pixels x1 .. x1 + width - 1 of a row take the opaque-stipple
// tables' nibble of source bits sx .. sx + width - 1: each destination
// word takes the four bits of its pixels, 32 source bits serving eight
// words. The first word's bits start (x1 mod 4) before sx; those and the
// bits past the run fall outside the word masks.
void StippleRow(unsigned char* row, int x1, int width, const unsigned char* bits, long sx) {
    const long firstWord = sx >> 5;
    const long lastWord = (sx + width - 1) >> 5;
    const int words = ((x1 + width + CFB_PIM) >> CFB_PWSH) - (x1 >> CFB_PWSH);
    const CfbBits firstMask = cfbstartpartial[x1 & CFB_PIM];
    const CfbBits lastMask = cfbendpartial[(x1 + width) & CFB_PIM];
    const bool pure = cfb8StippleRRop == GXcopy;
    unsigned char* p = row + static_cast<std::ptrdiff_t>(x1 >> CFB_PWSH) * sizeof(CfbBits);
    long position = sx - (x1 & CFB_PIM);
    for (int group = 0; group < words; group += 8, position += 32) {
        CfbBits nibbles = FetchBits(bits, position, firstWord, lastWord);
        const int groupEnd = words < group + 8 ? words : group + 8;
        for (int k = group; k < groupEnd; ++k, nibbles >>= 4, p += sizeof(CfbBits)) {
            const unsigned n = nibbles & 15;
            CfbBits m = CFB_ALL_ONES;
            if (k == 0) m &= firstMask;
            if (k == words - 1) m &= lastMask;
            if (m == CFB_ALL_ONES)
                cfbStoreWord(p, pure ? cfb8StippleXor[n] : cfb8StippleWord(cfbLoadWord(p), n));
            else
                cfbStoreWord(p, cfb8StippleWordMasked(cfbLoadWord(p), n, m));
        }
    }
}

// The widest box row: a box lies inside 16-bit coordinates.
constexpr int kMaxRowWords = (SHRT_MAX + 31) / 32;

}  // namespace

RegionPtr cfbBitBlt(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                    int dstx, int dsty, CfbBoxBlitProcPtr blit, unsigned long bitPlane) {
    const int origSrcx = srcx, origSrcy = srcy, origDstx = dstx, origDsty = dsty;
    MiGCPrivate* priv = miGetGCPrivate(gc);
    RegionPtr compositeClip = priv->compositeClip;
    BlitTemporaries temps;

    if (source != destination && source->screen->SourceValidate)
        source->screen->SourceValidate(source, srcx, srcy, width, height);

    // The region of source pixels that may be read, or the fast clip: the
    // source box only cut to the source drawable's extent.
    const long absSrcx = static_cast<long>(srcx) + source->x;
    const long absSrcy = static_cast<long>(srcy) + source->y;
    MfbCopySourceClip sourceClip;
    if (!mfbCopySourceClip(source, destination, gc, compositeClip, &sourceClip)) return nullptr;
    temps.sourceClip = sourceClip.region;
    temps.sourceClipMade = sourceClip.made;
    bool fastClip = sourceClip.fast;

    long x1 = absSrcx, y1 = absSrcy;
    long x2 = absSrcx + (width > 0 ? width : 0), y2 = absSrcy + (height > 0 ? height : 0);
    bool fullySupplied = false;
    if (fastClip) {
        fullySupplied = mfbClampToDrawable(source, x1, y1, x2, y2);
    } else {
        BoxRecord box = miClampedBox(x1, y1, x2, y2);
        miRegionInit(&temps.destination, &box, 1);
        temps.destinationMade = true;
        // Short of memory the region is left empty and nothing is copied;
        // so is it when the GC has no composite clip to read from.
        if (temps.sourceClip)
            (void)miIntersect(&temps.destination, &temps.destination, temps.sourceClip);
        else
            miRegionEmpty(&temps.destination);
    }

    const long absDstx = static_cast<long>(dstx) + destination->x;
    const long absDsty = static_cast<long>(dsty) + destination->y;
    if (destination->kind == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(destination)->realized) return nullptr;

    const long dx = absSrcx - absDstx;
    const long dy = absSrcy - absDsty;
    if (fastClip) {
        x1 -= dx;
        y1 -= dy;
        x2 -= dx;
        y2 -= dy;
        if (compositeClip && RegionNumRects(compositeClip) == 1) {
            // Apart first: boxes that share no pixel give the empty region
            // before any edge is clamped.
            mfbClampToBox(compositeClip->extents, x1, y1, x2, y2);
            if (x1 >= x2 || y1 >= y2) {
                miRegionInit(&temps.destination, nullptr, 1);
            } else {
                BoxRecord box = miClampedBox(x1, y1, x2, y2);
                miRegionInit(&temps.destination, &box, 1);
            }
            temps.destinationMade = true;
        } else {
            BoxRecord box = miClampedBox(x1, y1, x2, y2);
            if (x1 >= x2 || y1 >= y2) box = BoxRecord{0, 0, 0, 0};
            miRegionInit(&temps.destination, &box, 1);
            temps.destinationMade = true;
            if (compositeClip)
                (void)miIntersect(&temps.destination, &temps.destination, compositeClip);
            else
                miRegionEmpty(&temps.destination);
        }
    } else {
        miTranslateRegion(&temps.destination, static_cast<int>(-dx), static_cast<int>(-dy));
        if (compositeClip)
            (void)miIntersect(&temps.destination, &temps.destination, compositeClip);
        else
            miRegionEmpty(&temps.destination);
    }

    const long count = RegionNumRects(&temps.destination);
    if (count > 0 && width != 0 && height != 0) {
        const BoxRecord* boxes = RegionRects(&temps.destination);
        PointRecord single;
        PointRecord* points = &single;
        if (count > 1) {
            points = static_cast<PointRecord*>(Xalloc(static_cast<size_t>(count) * sizeof(PointRecord)));
            if (!points) return nullptr;
        }
        mfbSourcePoints(boxes, count, dx, dy, points);
        blit(source, destination, gc->alu, &temps.destination, points, gc->planeMask, bitPlane);
        if (points != &single) Xfree(points);
    }

    if (priv->exposeHandling && !fullySupplied)
        return miHandleExposures(source, destination, gc, origSrcx, origSrcy, width, height, origDstx, origDsty,
                                 bitPlane);
    return nullptr;
}

RegionPtr cfbCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                      int dstx, int dsty) {
    return cfbBitBlt(source, destination, gc, srcx, srcy, width, height, dstx, dsty,
                     AreaBlitFor(gc->alu, gc->planeMask), 0);
}

RegionPtr cfb32CopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                        int height, int dstx, int dsty) {
    return cfbCopyArea(source, destination, gc, srcx, srcy, width, height, dstx, dsty);
}

void cfbDoBitblt(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points,
                 unsigned long planeMask) {
    cfbBitbltMember(alu, planeMask)(source, destination, alu, region, points, planeMask);
}

void cfbCopyPlane1to8(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points,
                      unsigned long, unsigned long) {
    const long n = RegionNumRects(region);
    if (n <= 0) return;
    const CfbPixels dst = cfbDrawablePixels(destination);
    PixmapPtr bitmap = cfbDrawablePixmap(source);
    const auto* bits = static_cast<const unsigned char*>(bitmap->data);
    const BoxRecord* boxes = RegionRects(region);
    for (long b = 0; b < n; ++b) {
        const BoxRecord& box = boxes[b];
        const int w = box.x2 - box.x1;
        if (w <= 0) continue;
        for (int y = box.y1; y < box.y2; ++y) {
            const long sy = points[b].y + (y - box.y1);
            StippleRow(dst.base + y * dst.stride, box.x1, w, bits + sy * bitmap->rowBytes, points[b].x);
        }
    }
}

void cfbCopyPlane8to8(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points,
                      unsigned long, unsigned long bitPlane) {
    const long n = RegionNumRects(region);
    if (n <= 0) return;
    const int bit = cfbPlaneIndex(bitPlane);
    const CfbPixels src = cfbDrawablePixels(source);
    const CfbPixels dst = cfbDrawablePixels(destination);
    const BoxRecord* boxes = RegionRects(region);
    const auto [upward, backward] = mfbCopyDirection(mfbCarefulCopy(source, destination), boxes, points);
    // Each source row's plane bits are gathered whole before its
    // destination row is written, so rows may overlap in any direction.
    CfbBits rowBits[kMaxRowWords];
    mfbVisitBoxes(boxes, points, n, upward, backward, [&](const BoxRecord& box, PointRecord from) {
        const int w = box.x2 - box.x1;
        const int h = box.y2 - box.y1;
        if (w <= 0 || h <= 0) return;
        assert(w <= kMaxRowWords * 32);
        for (int r = 0; r < h; ++r) {
            const int row = upward ? h - 1 - r : r;
            const unsigned char* s = src.base + (from.y + row) * src.stride + from.x;
            for (int k = 0; k < w; k += 32) rowBits[k >> 5] = cfbGatherPlane(s + k, w - k < 32 ? w - k : 32, bit);
            StippleRow(dst.base + (box.y1 + row) * dst.stride, box.x1, w,
                       reinterpret_cast<const unsigned char*>(rowBits), 0);
        }
    });
}

RegionPtr cfbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                       int dstx, int dsty, CARD32 bitPlane) {
    const int from = source->bitsPerPixel;
    const int to = destination->bitsPerPixel;
    if (from == 1 && to == CFB_PSZ) {
        if (bitPlane != 1)
            return miHandleExposures(source, destination, gc, srcx, srcy, width, height, dstx, dsty, bitPlane);
        cfb8CheckOpaqueStipple(gc->alu, gc->foreground, gc->background, gc->planeMask);
        return cfbBitBlt(source, destination, gc, srcx, srcy, width, height, dstx, dsty, cfbCopyPlane1to8, bitPlane);
    }
    if (from == CFB_PSZ && to == 1) {
        // The gathered plane bits are the source of the depth-1 GC's
        // function: inverted when the foreground bit is 0 and the
        // background bit 1, a constant when the two bits are equal.
        const CARD8 alu = gc->alu;
        const int fg = gc->foreground & 1, bg = gc->background & 1;
        if (fg == 0 && bg == 1)
            gc->alu = static_cast<CARD8>(InverseAlu[alu & 15]);
        else if (fg == bg)
            gc->alu = static_cast<CARD8>(mfbReduceRop(alu, gc->foreground));
        RegionPtr result =
            cfbBitBlt(source, destination, gc, srcx, srcy, width, height, dstx, dsty, cfbCopyPlane8to1, bitPlane);
        gc->alu = alu;
        return result;
    }
    if (from == CFB_PSZ && to == CFB_PSZ) {
        cfb8CheckOpaqueStipple(gc->alu, gc->foreground, gc->background, gc->planeMask);
        return cfbBitBlt(source, destination, gc, srcx, srcy, width, height, dstx, dsty, cfbCopyPlane8to8, bitPlane);
    }
    if (!cfbPuntCopyPlane) return nullptr;
    return cfbPuntCopyPlane(source, destination, gc, srcx, srcy, width, height, dstx, dsty, bitPlane);
}

RegionPtr cfb32CopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width,
                         int height, int dstx, int dsty, CARD32 bitPlane) {
    return cfbCopyPlane(source, destination, gc, srcx, srcy, width, height, dstx, dsty, bitPlane);
}
