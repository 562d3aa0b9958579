// The depth-1 copy engine and the CopyArea and CopyPlane operations.
#include "mfb/copy_area.h"

#include <climits>
#include <cstring>
#include <memory>

#include "mi/drawing_helpers.h"
#include "core_services.h"
#include "dix/privates.h"
#include "dix/windows.h"
#include "mfb/bit_masks.h"
#include "mfb/copy_clipping.h"
#include "mfb/copy_order.h"
#include "mfb/screen_init.h"
#include "mi/copy_and_image.h"
#include "mi/exposures.h"
#include "mi/gc_procedures.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

int copyPlaneScreenIndex = -1;
int copyPlaneGeneration = 0;

namespace {

// ---- Combining rules ------------------------------------------------------------
// Whole(d, s): the new destination word (or word pair); Part(d, s, m): the
// same changing only the bits of m.
struct CopyRule {
    static constexpr bool kPlainMove = true;  // aligned whole words are a plain move
    template <class W>
    W Whole(W, W s) const {
        return s;
    }
    MfbBits Part(MfbBits d, MfbBits s, MfbBits m) const { return (d & ~m) | (s & m); }
};
struct XorRule {
    static constexpr bool kPlainMove = false;
    template <class W>
    W Whole(W d, W s) const {
        return d ^ s;
    }
    MfbBits Part(MfbBits d, MfbBits s, MfbBits m) const { return d ^ (s & m); }
};
struct OrRule {
    static constexpr bool kPlainMove = false;
    template <class W>
    W Whole(W d, W s) const {
        return d | s;
    }
    MfbBits Part(MfbBits d, MfbBits s, MfbBits m) const { return d | (s & m); }
};
struct CopyInvertedRule {
    static constexpr bool kPlainMove = false;
    template <class W>
    W Whole(W, W s) const {
        return ~s;
    }
    MfbBits Part(MfbBits d, MfbBits s, MfbBits m) const { return (d & ~m) | (~s & m); }
};
struct GeneralRule {
    static constexpr bool kPlainMove = false;
    explicit GeneralRule(const MergeRopRec& r)
        : rop(r), a1(mfbQuadOf(r.ca1)), x1(mfbQuadOf(r.cx1)), a2(mfbQuadOf(r.ca2)), x2(mfbQuadOf(r.cx2)) {}
    MergeRopRec rop;
    MfbQuad a1, x1, a2, x2;  // the merge words widened to quads
    MfbBits Whole(MfbBits d, MfbBits s) const { return mfbMergeRop(rop, s, d); }
    MfbQuad Whole(MfbQuad d, MfbQuad s) const { return (d & ((s & a1) ^ x1)) ^ ((s & a2) ^ x2); }
    MfbBits Part(MfbBits d, MfbBits s, MfbBits m) const { return mfbMergeRopMask(rop, s, d, m); }
};

// Whole words d[k] = rule(d[k], s[k]) for k in [0, n), four at a time;
// forward or backward so that overlapping rows load each source word
// before it is overwritten.
template <class Rule>
inline void WholeForward(MfbBits* d, const MfbBits* s, int n, const Rule& rule) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const MfbQuad v = mfbLoadQuad(s + k);
        mfbStoreQuad(d + k, rule.Whole(mfbLoadQuad(d + k), v));
    }
    for (; k < n; ++k) d[k] = rule.Whole(d[k], s[k]);
}
template <class Rule>
inline void WholeBackward(MfbBits* d, const MfbBits* s, int n, const Rule& rule) {
    int k = n;
    for (; k >= 4; k -= 4) {
        const MfbQuad v = mfbLoadQuad(s + k - 4);
        mfbStoreQuad(d + k - 4, rule.Whole(mfbLoadQuad(d + k - 4), v));
    }
    for (--k; k >= 0; --k) d[k] = rule.Whole(d[k], s[k]);
}

// Whole words from a shifted source: output word k is
// (w[k - 1] >> l) | (w[k] << (32 - l)), where w[-1] is the carried word
// and w[k] = s[k] (0 < l < 32). Four outputs come from two overlapping
// loads of four source words. A forward copy's source lies at least one
// word beyond its destination, so every load comes before the stores that
// could overlap it. Answers the last source word, the next carried word.
template <class Rule>
inline MfbBits ShiftedForward(MfbBits* d, const MfbBits* s, int n, MfbBits carried, int l, const Rule& rule) {
    const int r = MFB_PPW - l;
    const MfbBits last = s[n - 1];
    d[0] = rule.Whole(d[0], (carried >> l) | (s[0] << r));
    int k = 1;
    for (; k + 4 <= n; k += 4) {
        const MfbQuad v = (mfbLoadQuad(s + k - 1) >> l) | (mfbLoadQuad(s + k) << r);
        mfbStoreQuad(d + k, rule.Whole(mfbLoadQuad(d + k), v));
    }
    for (; k < n; ++k) d[k] = rule.Whole(d[k], (s[k - 1] >> l) | (s[k] << r));
    return last;
}
// The same counting down: output word k is (w[k] >> l) | (w[k + 1] << (32 - l)),
// with w[n] the carried word; the source lies at least one word before the
// destination. Answers w[0], the next carried word.
template <class Rule>
inline MfbBits ShiftedBackward(MfbBits* d, const MfbBits* s, int n, MfbBits carried, int l, const Rule& rule) {
    const int r = MFB_PPW - l;
    const MfbBits first = s[0];
    d[n - 1] = rule.Whole(d[n - 1], (s[n - 1] >> l) | (carried << r));
    int k = n - 1;  // outputs below k remain
    for (; k >= 4; k -= 4) {
        const MfbQuad v = (mfbLoadQuad(s + k - 4) >> l) | (mfbLoadQuad(s + k - 3) << r);
        mfbStoreQuad(d + k - 4, rule.Whole(mfbLoadQuad(d + k - 4), v));
    }
    for (--k; k >= 0; --k) d[k] = rule.Whole(d[k], (s[k] >> l) | (s[k + 1] << r));
    return first;
}

// ---- One row ------------------------------------------------------------------------
// The word split of a box's rows: an optional partial first word, whole
// middle words, an optional partial last word. A box inside one word is a
// partial first word alone.
struct RowShape {
    MfbBits startMask;
    MfbBits endMask;
    int middle;
    int startLow;   // first destination bit of the first word
    int startHigh;  // last destination bit of the first word
    int endBits;    // destination bits of the last word
};

RowShape ShapeOf(int x, int w) {
    RowShape s{};
    const int offset = x & MFB_PIM;
    s.startLow = offset;
    if (offset + w <= MFB_PPW) {
        s.startMask = partmasks[offset][w & MFB_PIM];
        s.startHigh = offset + w - 1;
        return s;
    }
    s.startMask = starttab[offset];
    s.startHigh = MFB_PIM;
    s.endMask = endtab[(x + w) & MFB_PIM];
    s.endBits = (x + w) & MFB_PIM;
    s.middle = s.startMask ? (w - (MFB_PPW - offset)) >> MFB_PWSH : w >> MFB_PWSH;
    return s;
}

// Left to right with equal bit offsets.
template <class Rule>
inline void RowForwardAligned(MfbBits* d, const MfbBits* s, const RowShape& sh, const Rule& rule) {
    if (sh.startMask) {
        *d = rule.Part(*d, *s, sh.startMask);
        ++d;
        ++s;
    }
    if constexpr (Rule::kPlainMove) {
        std::memmove(d, s, static_cast<std::size_t>(sh.middle) * sizeof(MfbBits));
        d += sh.middle;
        s += sh.middle;
    } else {
        WholeForward(d, s, sh.middle, rule);
        d += sh.middle;
        s += sh.middle;
    }
    if (sh.endMask) *d = rule.Part(*d, *s, sh.endMask);
}

// Right to left with equal bit offsets; d and s point just after the
// row's last words.
template <class Rule>
inline void RowBackwardAligned(MfbBits* d, const MfbBits* s, const RowShape& sh, const Rule& rule) {
    if (sh.endMask) {
        --d;
        --s;
        *d = rule.Part(*d, *s, sh.endMask);
    }
    if constexpr (Rule::kPlainMove) {
        d -= sh.middle;
        s -= sh.middle;
        std::memmove(d, s, static_cast<std::size_t>(sh.middle) * sizeof(MfbBits));
    } else {
        d -= sh.middle;
        s -= sh.middle;
        WholeBackward(d, s, sh.middle, rule);
    }
    if (sh.startMask) {
        --d;
        --s;
        *d = rule.Part(*d, *s, sh.startMask);
    }
}

// Left to right with different bit offsets. Each output word takes the
// carried source word shifted left by l (towards bit 0) and the next
// source word shifted right by 32 - l; the next word is read only when the
// output word's last bit needs it, so a row never reads past the source
// words it covers.
template <class Rule>
inline void RowForwardShifted(MfbBits* d, const MfbBits* s, const RowShape& sh, int l, bool preload, const Rule& rule) {
    const int r = MFB_PPW - l;
    MfbBits carried = preload ? *s++ : 0;
    if (sh.startMask) {
        MfbBits v = carried >> l;
        if (sh.startHigh + l >= MFB_PPW) {
            const MfbBits next = *s++;
            v |= next << r;
            carried = next;
        }
        *d = rule.Part(*d, v, sh.startMask);
        ++d;
    }
    if (sh.middle > 0) {
        carried = ShiftedForward(d, s, sh.middle, carried, l, rule);
        d += sh.middle;
        s += sh.middle;
    }
    if (sh.endMask) {
        MfbBits v = carried >> l;
        if (sh.endBits + l > MFB_PPW) v |= *s << r;
        *d = rule.Part(*d, v, sh.endMask);
    }
}

// Right to left with different bit offsets; d and s point just after the
// row's last words. Each output word takes the carried word shifted right
// by r and the preceding source word shifted left by 32 - r, reading that
// word only when the output word's first bit needs it.
template <class Rule>
inline void RowBackwardShifted(MfbBits* d, const MfbBits* s, const RowShape& sh, int r, bool preload,
                               const Rule& rule) {
    const int l = MFB_PPW - r;
    MfbBits carried = preload ? *--s : 0;
    if (sh.endMask) {
        const MfbBits prev = *--s;
        --d;
        *d = rule.Part(*d, (carried << r) | (prev >> l), sh.endMask);
        carried = prev;
    }
    if (sh.middle > 0) {
        d -= sh.middle;
        s -= sh.middle;
        carried = ShiftedBackward(d, s, sh.middle, carried, l, rule);
    }
    if (sh.startMask) {
        MfbBits v = carried << r;
        if (sh.startLow < r) v |= *--s >> l;
        --d;
        *d = rule.Part(*d, v, sh.startMask);
    }
}

// ---- Boxes --------------------------------------------------------------------------
template <class Rule>
void CopyBox(const MfbPixels& src, const MfbPixels& dst, const BoxRecord& box, PointRecord from, bool upward,
             bool backward, const Rule& rule) {
    const int w = box.x2 - box.x1;
    const int h = box.y2 - box.y1;
    if (w <= 0 || h <= 0) return;
    const RowShape sh = ShapeOf(box.x1, w);

    const MfbRowWalk walk = mfbRowWalk(box, from, h, upward, dst.stride, src.stride);
    const std::ptrdiff_t dstStep = walk.dstStep, srcStep = walk.srcStep;
    MfbBits* d = dst.base + walk.dstRow * dst.stride;
    const MfbBits* s = src.base + walk.srcRow * src.stride;

    if (!backward) {
        d += box.x1 >> MFB_PWSH;
        s += from.x >> MFB_PWSH;
        const int so = from.x & MFB_PIM, dO = box.x1 & MFB_PIM;
        if (so == dO) {
            for (int y = 0; y < h; ++y, d += dstStep, s += srcStep) RowForwardAligned(d, s, sh, rule);
        } else {
            const int l = (so - dO) & MFB_PIM;
            const bool preload = so > dO;
            for (int y = 0; y < h; ++y, d += dstStep, s += srcStep) RowForwardShifted(d, s, sh, l, preload, rule);
        }
    } else {
        const int srcLast = from.x + w - 1;
        d += ((box.x2 - 1) >> MFB_PWSH) + 1;
        s += (srcLast >> MFB_PWSH) + 1;
        const int so = srcLast & MFB_PIM, dO = (box.x2 - 1) & MFB_PIM;
        if (so == dO) {
            for (int y = 0; y < h; ++y, d += dstStep, s += srcStep) RowBackwardAligned(d, s, sh, rule);
        } else {
            const int r = (dO - so) & MFB_PIM;
            const bool preload = dO > so;
            for (int y = 0; y < h; ++y, d += dstStep, s += srcStep) RowBackwardShifted(d, s, sh, r, preload, rule);
        }
    }
}

// Releases the temporary box and point arrays of a reordered copy.
struct ReorderBuffer {
    BoxRecord* boxes = nullptr;
    PointRecord* points = nullptr;
    ~ReorderBuffer() {
        Xfree(boxes);
        Xfree(points);
    }
};

// Orders the boxes of an overlapping copy so that no box overwrites source
// pixels a later box still needs: bands bottom first when rows go upward,
// boxes of a band right first when words go right to left.
bool Reorder(const BoxRecord* boxes, const PointRecord* points, long n, bool upward, bool backward,
             ReorderBuffer& out) {
    const std::size_t count = static_cast<std::size_t>(n);
    if (count > SIZE_MAX / sizeof(BoxRecord)) return false;
    out.boxes = static_cast<BoxRecord*>(Xalloc(count * sizeof(BoxRecord)));
    out.points = static_cast<PointRecord*>(Xalloc(count * sizeof(PointRecord)));
    if (!out.boxes || !out.points) return false;
    std::size_t k = 0;
    mfbVisitBoxes(boxes, points, n, upward, backward, [&](const BoxRecord& box, PointRecord from) {
        out.boxes[k] = box;
        out.points[k] = from;
        ++k;
    });
    return true;
}

template <class Rule>
Bool Blit(DrawablePtr source, DrawablePtr destination, RegionPtr region, DDXPointPtr points, const Rule& rule) {
    const long n = RegionNumRects(region);
    if (n <= 0) return TRUE;
    const MfbPixels src = mfbDrawablePixels(source);
    const MfbPixels dst = mfbDrawablePixels(destination);
    const BoxRecord* boxes = RegionRects(region);
    const PointRecord* from = points;

    const bool careful = mfbCarefulCopy(source, destination);
    const auto [upward, backward] = mfbCopyDirection(careful, boxes, from);
    ReorderBuffer reordered;
    if (careful) {
        if (n > 1 && (upward || backward)) {
            if (!Reorder(boxes, from, n, upward, backward, reordered)) return FALSE;
            boxes = reordered.boxes;
            from = reordered.points;
        }
    }
    for (long i = 0; i < n; ++i) CopyBox(src, dst, boxes[i], from[i], upward, backward, rule);
    return TRUE;
}

}  // namespace

Bool mfbDoBitbltCopy(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points) {
    return Blit(source, destination, region, points, CopyRule{});
}
Bool mfbDoBitbltXor(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points) {
    return Blit(source, destination, region, points, XorRule{});
}
Bool mfbDoBitbltOr(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points) {
    return Blit(source, destination, region, points, OrRule{});
}
Bool mfbDoBitbltCopyInverted(DrawablePtr source, DrawablePtr destination, int, RegionPtr region, DDXPointPtr points) {
    return Blit(source, destination, region, points, CopyInvertedRule{});
}
Bool mfbDoBitbltGeneral(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points) {
    return Blit(source, destination, region, points, GeneralRule(mergeRopBits[alu & 15]));
}

MfbBitbltProcPtr mfbBitbltVariant(int alu) {
    switch (alu) {
    case GXcopy: return mfbDoBitbltCopy;
    case GXxor: return mfbDoBitbltXor;
    case GXor: return mfbDoBitbltOr;
    case GXcopyInverted: return mfbDoBitbltCopyInverted;
    default: return mfbDoBitbltGeneral;
    }
}

Bool mfbDoBitblt(DrawablePtr source, DrawablePtr destination, int alu, RegionPtr region, DDXPointPtr points) {
    return mfbBitbltVariant(alu)(source, destination, alu, region, points);
}

RegionPtr mfbCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                      int dstx, int dsty) {
    const int origSrcx = srcx, origSrcy = srcy, origDstx = dstx, origDsty = dsty;
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    RegionPtr compositeClip = priv->mi.compositeClip;

    if (source != destination && source->screen->SourceValidate)
        source->screen->SourceValidate(source, srcx, srcy, width, height);
    const MfbBitbltProcPtr blit = mfbBitbltVariant(gc->alu);

    // The region of source pixels that may be read, or none for the whole
    // drawable (the fast clip: the box is only clamped to the bounds).
    srcx += source->x;
    srcy += source->y;
    MfbCopySourceClip clip;
    if (!mfbCopySourceClip(source, destination, gc, compositeClip, &clip)) return nullptr;
    RegionPtr sourceClip = clip.region;
    const bool freeSourceClip = clip.made;
    bool fastClip = clip.fast;
    auto releaseSourceClip = [&] {
        if (freeSourceClip) miRegionDestroy(sourceClip);
    };

    // Source rectangle in full integers; the drawable bounds are at most
    // 32767, so clamping to them never wraps.
    long x1 = srcx, y1 = srcy, x2 = static_cast<long>(srcx) + width, y2 = static_cast<long>(srcy) + height;
    bool fullyExposed = false;
    RegionRecord rgnDst;
    if (fastClip) {
        fullyExposed = mfbClampToDrawable(source, x1, y1, x2, y2);
    } else {
        BoxRecord box = miClampedBox(x1, y1, x2, y2);
        miRegionInit(&rgnDst, &box, 1);
        // Short of memory the region is left empty and nothing is copied.
        (void)miIntersect(&rgnDst, &rgnDst, sourceClip);
    }

    dstx += destination->x;
    dsty += destination->y;
    if (destination->kind == DRAWABLE_WINDOW && !reinterpret_cast<WindowPtr>(destination)->realized) {
        if (!fastClip) miRegionUninit(&rgnDst);
        releaseSourceClip();
        return nullptr;
    }

    const long dx = static_cast<long>(srcx) - dstx;
    const long dy = static_cast<long>(srcy) - dsty;
    if (fastClip) {
        x1 -= dx;
        y1 -= dy;
        x2 -= dx;
        y2 -= dy;
        if (RegionNumRects(compositeClip) == 1) {
            mfbClampToBox(compositeClip->extents, x1, y1, x2, y2);
            if (x1 >= x2 || y1 >= y2) {
                miRegionInit(&rgnDst, nullptr, 1);
            } else {
                BoxRecord box = miClampedBox(x1, y1, x2, y2);
                miRegionInit(&rgnDst, &box, 1);
            }
        } else {
            BoxRecord box = miClampedBox(x1, y1, x2, y2);
            miRegionInit(&rgnDst, &box, 1);
            fastClip = false;
        }
    } else {
        miTranslateRegion(&rgnDst, static_cast<int>(-dx), static_cast<int>(-dy));
    }
    if (!fastClip) (void)miIntersect(&rgnDst, &rgnDst, compositeClip);

    const long count = RegionNumRects(&rgnDst);
    if (count > 0 && width != 0 && height != 0) {
        const BoxRecord* boxes = RegionRects(&rgnDst);
        auto* points = static_cast<PointRecord*>(Xalloc(static_cast<std::size_t>(count) * sizeof(PointRecord)));
        if (!points) {
            miRegionUninit(&rgnDst);
            releaseSourceClip();
            return nullptr;
        }
        mfbSourcePoints(boxes, count, dx, dy, points);
        Bool copied = TRUE;
        if (gc->planeMask & 1) copied = blit(source, destination, gc->alu, &rgnDst, points);
        Xfree(points);
        if (!copied) {
            miRegionUninit(&rgnDst);
            releaseSourceClip();
            return nullptr;
        }
    }

    RegionPtr exposed = nullptr;
    if (priv->mi.exposeHandling && !fullyExposed)
        exposed = miHandleExposures(source, destination, gc, origSrcx, origSrcy, width, height, origDstx, origDsty, 0);
    miRegionUninit(&rgnDst);
    releaseSourceClip();
    return exposed;
}

RegionPtr mfbCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                       int dstx, int dsty, CARD32 plane) {
    if (source->depth != 1) {
        if (copyPlaneScreenIndex >= 0 && copyPlaneGeneration == serverGeneration) {
            auto proc = reinterpret_cast<MfbCopyPlaneProcPtr>(source->screen->privates[copyPlaneScreenIndex].ptr);
            if (proc) return proc(source, destination, gc, srcx, srcy, width, height, dstx, dsty, plane);
        }
        // No copy registered for this depth: the generic plane copy.
        return miCopyPlane(source, destination, gc, srcx, srcy, width, height, dstx, dsty, plane);
    }
    if (plane != 1) return nullptr;

    const int fg = gc->foreground & 1, bg = gc->background & 1;
    if (fg == 1 && bg == 0) return gc->ops->CopyArea(source, destination, gc, srcx, srcy, width, height, dstx, dsty);
    const CARD8 alu = gc->alu;
    // Equal bits: the source no longer matters, only the bit it paints.
    // Foreground 0 and background 1: the same function on the inverted source.
    gc->alu = static_cast<CARD8>(fg == bg ? mfbReduceRop(alu, gc->foreground) : InverseAlu[alu & 15]);
    RegionPtr result = gc->ops->CopyArea(source, destination, gc, srcx, srcy, width, height, dstx, dsty);
    gc->alu = alu;
    return result;
}

Bool mfbRegisterCopyPlaneProc(ScreenPtr screen, MfbCopyPlaneProcPtr proc) {
    if (copyPlaneGeneration != serverGeneration) {
        const int index = AllocateScreenPrivateIndex();
        if (index < 0) return FALSE;
        copyPlaneScreenIndex = index;
        copyPlaneGeneration = serverGeneration;
        // A fresh slot is not initialised: screens that never register must
        // read none there.
        for (int i = 0; i < screenInfo.numScreens; ++i)
            if (screenInfo.screens[i] && screenInfo.screens[i] != screen)
                screenInfo.screens[i]->privates[index].ptr = nullptr;
    }
    screen->privates[copyPlaneScreenIndex].ptr = reinterpret_cast<pointer>(proc);
    return TRUE;
}
