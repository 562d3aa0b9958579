// The nine depth-1 FillSpans operations.
#include "mfb/fill_spans.h"

#include <algorithm>
#include <cstdint>

#include "mfb/bit_masks.h"
#include "mfb/screen_init.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

// The spans that survive the composite clip, on the heap: their number is
// the span count times the clip's widest band.
class ClippedSpans {
public:
    // Every early return leaves count_ at zero, so callers need no error check: their loops simply
    // find no spans. Only a completed miClipSpans call sets the count.
    ClippedSpans(GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
        // Depth 1 has a single plane, so a plane mask with bit 0 clear means no pixel may change.
        if (!(gc->planeMask & 1) || count <= 0) return;
        RegionPtr clip = mfbGetGCPrivate(gc)->mi.compositeClip;
        std::size_t room = 0;
        if (!miClipSpansRoom(clip, static_cast<std::size_t>(count), &room) || room == 0) return;
        // Guards the two size multiplications below against wrapping, which would yield arrays
        // smaller than the room miClipSpans may fill.
        if (room > SIZE_MAX / sizeof(PointRecord) || room > SIZE_MAX / sizeof(int)) return;
        points_ = static_cast<PointRecord*>(Xalloc(room * sizeof(PointRecord)));
        widths_ = static_cast<int*>(Xalloc(room * sizeof(int)));
        // If just one allocation succeeded, count_ stays zero and the destructor still releases
        // that array.
        if (!points_ || !widths_) return;
        count_ = miClipSpans(clip, points, widths, count, points_, widths_, sorted);
    }
    ~ClippedSpans() {
        Xfree(points_);
        Xfree(widths_);
    }
    // The object owns two heap arrays; a copy would free them a second time.
    ClippedSpans(const ClippedSpans&) = delete;
    ClippedSpans& operator=(const ClippedSpans&) = delete;

    int count() const { return count_; }
    const PointRecord& point(int i) const { return points_[i]; }
    int width(int i) const { return widths_[i]; }

private:
    PointRecord* points_ = nullptr;
    int* widths_ = nullptr;
    int count_ = 0;
};

// Row words of a 32-wide pattern (rotated tile or stipple): row y of the
// drawable uses pattern row y mod height.
struct PatternRows {
    const MfbBits* words;
    long stride;
    long height;
    // The floor modulus matters for rows above zero: with height 8, y = -1 selects row 7, where
    // the plain % operator would give -1 and index before the pattern.
    MfbBits Row(long y) const { return words[mfbFloorMod(y, height) * stride]; }
};

// Each operation: Pattern(y) the word for row y, Whole(d, s) and Part(d, s, m).
struct WhiteSolid {
    // The solid operations ignore s, so zero is just a placeholder that lets FillClipped treat
    // them like the patterned ones.
    MfbBits Pattern(long) const { return 0; }
    template <class W>
    static W Whole(W, W) {
        return ~W{};
    }
    static MfbBits Part(MfbBits d, MfbBits, MfbBits m) { return d | m; }
};
struct BlackSolid {
    MfbBits Pattern(long) const { return 0; }
    template <class W>
    static W Whole(W, W) {
        return W{};
    }
    static MfbBits Part(MfbBits d, MfbBits, MfbBits m) { return d & ~m; }
};
struct InvertSolid {
    MfbBits Pattern(long) const { return 0; }
    template <class W>
    static W Whole(W d, W) {
        return ~d;
    }
    static MfbBits Part(MfbBits d, MfbBits, MfbBits m) { return d ^ m; }
};
struct WhiteStipple {
    PatternRows pattern;
    MfbBits Pattern(long y) const { return pattern.Row(y); }
    template <class W>
    static W Whole(W d, W s) {
        return d | s;
    }
    // Stipple zeros leave the destination as it was, because only bits set in both s and m are
    // added.
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return d | (s & m); }
};
struct BlackStipple {
    PatternRows pattern;
    MfbBits Pattern(long y) const { return pattern.Row(y); }
    template <class W>
    static W Whole(W d, W s) {
        return d & ~s;
    }
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return d & ~(s & m); }
};
struct InvertStipple {
    PatternRows pattern;
    MfbBits Pattern(long y) const { return pattern.Row(y); }
    template <class W>
    static W Whole(W d, W s) {
        return d ^ s;
    }
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return d ^ (s & m); }
};
struct TileCopy {
    PatternRows pattern;
    bool invert;  // GXcopyInverted stores the complement
    // Complementing the row word here lets Whole and Part stay plain copies for both functions.
    MfbBits Pattern(long y) const { return invert ? ~pattern.Row(y) : pattern.Row(y); }
    template <class W>
    static W Whole(W, W s) {
        return s;
    }
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return (d & ~m) | (s & m); }
};
struct TileMerge {
    // Spreads the four merge constants over quads once per operation, so the inner loop does not
    // rebuild them. The record itself is kept for the single-word forms.
    TileMerge(const PatternRows& rows, const MergeRopRec& r)
        : pattern(rows),
          rop(r),
          a1(mfbQuadOf(r.ca1)),
          x1(mfbQuadOf(r.cx1)),
          a2(mfbQuadOf(r.ca2)),
          x2(mfbQuadOf(r.cx2)) {}
    PatternRows pattern;
    MergeRopRec rop;
    MfbQuad a1, x1, a2, x2;
    MfbBits Pattern(long y) const { return pattern.Row(y); }
    MfbBits Whole(MfbBits d, MfbBits s) const { return mfbMergeRop(rop, s, d); }
    // Must give the same result per word as mfbMergeRop, since one span can be filled by quads,
    // then single words.
    MfbQuad Whole(MfbQuad d, MfbQuad s) const { return (d & ((s & a1) ^ x1)) ^ ((s & a2) ^ x2); }
    MfbBits Part(MfbBits d, MfbBits s, MfbBits m) const { return mfbMergeRopMask(rop, s, d, m); }
};

// Applies the operation to every clipped span: one partial word when the
// span stays inside a word, else start word, whole middle words, end word.
template <class Op>
void FillClipped(DrawablePtr drawable, const ClippedSpans& spans, const Op& op) {
    // Spans arrive already clipped and in absolute coordinates, so nothing here checks bounds.
    const MfbPixels bits = mfbDrawablePixels(drawable);
    for (int i = 0; i < spans.count(); ++i) {
        const int x = spans.point(i).x, y = spans.point(i).y, w = spans.width(i);
        MfbBits* p = mfbWordAt(bits, x, y);
        // A span covers one row and the pattern is one word wide, so this single word serves the
        // start, middle and end.
        const MfbBits s = op.Pattern(y);
        const int offset = x & MFB_PIM;
        // A span that reaches the word's last pixel is not narrow: it goes on to the start mask,
        // or to one whole word when offset is 0.
        if (offset + w < MFB_PPW) {
            *p = op.Part(*p, s, partmasks[offset][w]);
            continue;
        }
        const MfbBits startMask = starttab[offset];
        const MfbBits endMask = endtab[(x + w) & MFB_PIM];
        // For x = 40 and w = 30 the offset is 8: the start word takes 24 pixels, (30 - 24) >> 5
        // gives no middle word, and the end mask for 70 & 31 covers the last 6.
        int middle = startMask ? (w - (MFB_PPW - offset)) >> MFB_PWSH : w >> MFB_PWSH;
        if (startMask) {
            *p = op.Part(*p, s, startMask);
            // Steps past the start word, so the whole-word loops cannot overwrite its pixels left
            // of the span.
            ++p;
        }
        const MfbQuad quad = mfbQuadOf(s);
        // Four words at a time; the next loop finishes the up to three that remain.
        for (; middle >= 4; middle -= 4, p += 4) mfbStoreQuad(p, op.Whole(mfbLoadQuad(p), quad));
        for (; middle > 0; --middle, ++p) *p = op.Whole(*p, s);
        // Skipped when the span ends on a word boundary, since p is then already beyond its last
        // word.
        if (endMask) *p = op.Part(*p, s, endMask);
    }
}

template <class Op>
void FillSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted, const Op& op) {
    // Clipping may reorder the caller's points and widths, so they should not be relied on
    // afterwards.
    ClippedSpans spans(gc, count, points, widths, sorted);
    FillClipped(drawable, spans, op);
}

// The GC private's rotated pattern as rows, or false when there is none.
bool RotatedRows(GCPtr gc, PatternRows* rows) {
    const PixmapRecord* pattern = mfbGetGCPrivate(gc)->mi.rotatedPattern;
    // Rejecting a zero height here is what lets Row take its modulus without a check.
    if (!pattern || pattern->header.height == 0) return false;
    *rows = PatternRows{static_cast<const MfbBits*>(pattern->data), pattern->rowBytes / 4, pattern->header.height};
    return true;
}

// ---- Patterns of any size --------------------------------------------------------------
// 32 pattern pixels (or fewer, n) for destination pixels starting at x, of
// a pattern row of the given width whose pixel 0 lies at xOrigin.
MfbBits UnnaturalBits(const MfbBits* row, long width, long xOrigin, long x, int n) {
    MfbBits bits = 0;
    long index = mfbFloorMod(x - xOrigin, width);
    int done = 0;
    while (done < n) {
        // For width 5, x - xOrigin = 8 and n = 8 the index starts at 3, and the pieces are 2, 5
        // and 1 pixels, placed at bits 0, 2 and 7.
        const int piece = static_cast<int>(std::min<long>({width - index, n - done, MFB_PPW}));
        // done is below n, hence below 32, so the shift stays within the word.
        bits |= mfbFetchBits(row, index, piece) << done;
        done += piece;
        index += piece;
        // A piece never runs past width, so testing for equality is enough to catch the wrap.
        if (index == width) index = 0;
    }
    return bits;
}

// Walks the clipped spans word by word with the pattern bits under each
// destination word: apply(d, bits, m) gives the new word.
template <class Apply>
void FillUnnatural(DrawablePtr drawable, const ClippedSpans& spans, const PixmapRecord* pattern, long xOrigin,
                   long yOrigin, const Apply& apply) {
    const MfbPixels bits = mfbDrawablePixels(drawable);
    const MfbBits* words = static_cast<const MfbBits*>(pattern->data);
    const long stride = pattern->rowBytes / 4;
    const long pw = pattern->header.width, ph = pattern->header.height;
    for (int i = 0; i < spans.count(); ++i) {
        long x = spans.point(i).x;
        const long y = spans.point(i).y, end = x + spans.width(i);
        // The row is chosen relative to the pattern origin; the rotated patterns need no such
        // offset because they are indexed by y alone.
        const MfbBits* row = words + mfbFloorMod(y - yOrigin, ph) * stride;
        while (x < end) {
            const int offset = static_cast<int>(x & MFB_PIM);
            // Pixels of the span in this word: x = 30 with 10 pixels gives 2, then 8 from x = 32.
            // A full word gives 32, which occurs only at offset 0 and becomes mask index 0, so
            // partmasks[0][0] has to cover the whole word.
            const int n = static_cast<int>(std::min<long>(MFB_PPW - offset, end - x));
            MfbBits* d = mfbWordAt(bits, static_cast<int>(x), static_cast<int>(y));
            *d = apply(*d, UnnaturalBits(row, pw, xOrigin, x, n) << offset, partmasks[offset][n & MFB_PIM]);
            x += n;
        }
    }
}

}  // namespace

void mfbWhiteSolidFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans(drawable, gc, count, points, widths, sorted, WhiteSolid{});
}
void mfbBlackSolidFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans(drawable, gc, count, points, widths, sorted, BlackSolid{});
}
void mfbInvertSolidFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    FillSpans(drawable, gc, count, points, widths, sorted, InvertSolid{});
}

void mfbWhiteStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    PatternRows rows;
    // Without a rotated stipple nothing is drawn, and the spans are not even clipped.
    if (RotatedRows(gc, &rows)) FillSpans(drawable, gc, count, points, widths, sorted, WhiteStipple{rows});
}
void mfbBlackStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    PatternRows rows;
    if (RotatedRows(gc, &rows)) FillSpans(drawable, gc, count, points, widths, sorted, BlackStipple{rows});
}
void mfbInvertStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    PatternRows rows;
    if (RotatedRows(gc, &rows)) FillSpans(drawable, gc, count, points, widths, sorted, InvertStipple{rows});
}

void mfbTileFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    PatternRows rows;
    if (!RotatedRows(gc, &rows)) return;
    // Tile and opaque stipple both arrive as the rotated pattern; the fill style only decides
    // which function combines it with the destination.
    const int rop = gc->fillStyle == FillTiled ? gc->alu : mfbGetGCPrivate(gc)->mi.ropOpStip;
    // These two do not depend on the destination, so whole words can be stored without merging.
    if (rop == GXcopy || rop == GXcopyInverted)
        FillSpans(drawable, gc, count, points, widths, sorted, TileCopy{rows, rop == GXcopyInverted});
    else
        FillSpans(drawable, gc, count, points, widths, sorted, TileMerge(rows, mergeRopBits[rop & 15]));
}

void mfbUnnaturalTileFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    const bool tiled = gc->fillStyle == FillTiled;
    // tile.pixmap is used only when tileIsPixel is clear, as the tile otherwise holds a pixel
    // value. A null pattern ends the call below.
    const PixmapRecord* pattern = tiled ? (gc->tileIsPixel ? nullptr : gc->tile.pixmap) : gc->stipple;
    // Both sizes serve as moduli further down, so zero has to be refused before any span is
    // walked.
    if (!pattern || pattern->header.width == 0 || pattern->header.height == 0) return;
    const int rop = tiled ? gc->alu : mfbGetGCPrivate(gc)->mi.ropOpStip;
    const MergeRopRec merge = mergeRopBits[rop & 15];
    ClippedSpans spans(gc, count, points, widths, sorted);
    // Span points are absolute while the pattern origin is relative to the drawable, so the
    // drawable's position is added to it. The sum is formed in long to avoid short coordinates
    // overflowing.
    FillUnnatural(drawable, spans, pattern, static_cast<long>(drawable->x) + gc->patternOrigin.x,
                  static_cast<long>(drawable->y) + gc->patternOrigin.y,
                  [&merge](MfbBits d, MfbBits s, MfbBits m) { return mfbMergeRopMask(merge, s, d, m); });
}

void mfbUnnaturalStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    const PixmapRecord* pattern = gc->stipple;
    if (!pattern || pattern->header.width == 0 || pattern->header.height == 0) return;
    const int rop = mfbGetGCPrivate(gc)->mi.rop;
    // Leaves before the span arrays are allocated and clipped, since no pixel would change.
    if (rop == RROP_NOP) return;
    ClippedSpans spans(gc, count, points, widths, sorted);
    FillUnnatural(drawable, spans, pattern, static_cast<long>(drawable->x) + gc->patternOrigin.x,
                  static_cast<long>(drawable->y) + gc->patternOrigin.y, [rop](MfbBits d, MfbBits s, MfbBits m) {
                      // Only stipple ones inside the span act. With d = 1100, s = 1010 and m =
                      // 1110, on is 1010: white gives 1110, black 0100 and invert 0110.
                      const MfbBits on = s & m;
                      switch (rop) {
                      case RROP_WHITE: return d | on;
                      case RROP_BLACK: return d & ~on;
                      case RROP_INVERT: return d ^ on;
                      // An unlisted function writes the old word back, leaving the pixels
                      // unchanged.
                      default: return d;
                      }
                  });
}
