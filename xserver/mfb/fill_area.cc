// The depth-1 fill-area procedures.
#include "mfb/fill_area.h"

#include "mfb/bit_masks.h"

namespace {

// Each operation: Whole(d, s) on a whole word, Part(d, s, m) under mask m,
// where s is the pattern word of the row (unused by the solid ones).
// Whole works on a word or a quad of words.
struct SolidWhite {
    // Neither argument is read: the result is all ones, and ~W{} gives that for a single word as
    // well as for a quad.
    template <class W>
    static W Whole(W, W) {
        return ~W{};
    }
    static MfbBits Part(MfbBits d, MfbBits, MfbBits m) { return d | m; }
};
struct SolidBlack {
    template <class W>
    static W Whole(W, W) {
        return W{};
    }
    static MfbBits Part(MfbBits d, MfbBits, MfbBits m) { return d & ~m; }
};
struct SolidInvert {
    template <class W>
    static W Whole(W d, W) {
        return ~d;
    }
    // Flips just the pixels under m. A pixel covered by two boxes of one call would be flipped
    // back, so overlapping boxes do not behave like their union here.
    static MfbBits Part(MfbBits d, MfbBits, MfbBits m) { return d ^ m; }
};
struct StippleWhite {
    template <class W>
    static W Whole(W d, W s) {
        return d | s;
    }
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return d | (s & m); }
};
struct StippleBlack {
    template <class W>
    static W Whole(W d, W s) {
        return d & ~s;
    }
    // Masking s first keeps both the pixels outside m and those under a stipple zero: d = 1111, s
    // = 0101, m = 0011 gives 1110.
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return d & ~(s & m); }
};
struct StippleInvert {
    template <class W>
    static W Whole(W d, W s) {
        return d ^ s;
    }
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return d ^ (s & m); }
};
struct TileCopy {
    template <class W>
    static W Whole(W, W s) {
        return s;
    }
    // Tile zeros are stored too, unlike with a stipple: d = 1100, s = 1010, m = 0011 gives 1110.
    static MfbBits Part(MfbBits d, MfbBits s, MfbBits m) { return (d & ~m) | (s & m); }
};
struct TileGeneral {
    explicit TileGeneral(const MergeRopRec& r)
        : rop(r), a1(mfbQuadOf(r.ca1)), x1(mfbQuadOf(r.cx1)), a2(mfbQuadOf(r.ca2)), x2(mfbQuadOf(r.cx2)) {}
    MergeRopRec rop;
    MfbQuad a1, x1, a2, x2;
    MfbBits Whole(MfbBits d, MfbBits s) const { return mfbMergeRop(rop, s, d); }
    // The merge formula spread over four words. A row may mix quads and single words, so this has
    // to agree with mfbMergeRop. With a1 and x2 zero and x1 and a2 all ones it reduces to d ^ s.
    MfbQuad Whole(MfbQuad d, MfbQuad s) const { return (d & ((s & a1) ^ x1)) ^ ((s & a2) ^ x2); }
    MfbBits Part(MfbBits d, MfbBits s, MfbBits m) const { return mfbMergeRopMask(rop, s, d, m); }
};

// The pattern rows, or one zero row for the solid procedures.
struct Pattern {
    const MfbBits* words;
    // Distance between pattern rows in 32-bit words, not bytes.
    long stride;
    long height;
};

constexpr MfbBits kNoPattern = 0;

// Splits each box row into a masked start word, whole middle words and a masked end word.
// kPatterned is a compile-time choice, so the solid fills neither read the pattern nor track its
// row.
template <bool kPatterned, class Op>
void FillBoxes(DrawablePtr drawable, int count, const BoxRecord* boxes, const Pattern& pattern, const Op& op) {
    const MfbPixels bits = mfbDrawablePixels(drawable);
    for (int i = 0; i < count; ++i) {
        const BoxRecord& box = boxes[i];
        const int w = box.x2 - box.x1;
        int h = box.y2 - box.y1;
        if (w <= 0 || h <= 0) continue;
        MfbBits* row = mfbWordAt(bits, box.x1, box.y1);
        // The floor modulus keeps the row within 0 to height - 1 even for a negative y1; later
        // rows only step and wrap.
        long r = kPatterned ? mfbFloorMod(box.y1, pattern.height) : 0;
        // Advances r as a side effect, so it must be called exactly once for each destination row.
        auto patternWord = [&]() -> MfbBits {
            if constexpr (kPatterned) {
                const MfbBits s = pattern.words[r * pattern.stride];
                if (++r == pattern.height) r = 0;
                return s;
            } else {
                return kNoPattern;
            }
        };
        const int offset = box.x1 & MFB_PIM;
        // Strictly less: a box ending exactly on a word boundary takes the general path, where
        // endMask is zero. With offset 20 and w 12 the start mask alone covers it.
        if (offset + w < MFB_PPW) {
            // Narrow box: one partial word per row.
            const MfbBits m = partmasks[offset][w];
            for (; h > 0; --h, row += bits.stride) *row = op.Part(*row, patternWord(), m);
            continue;
        }
        const MfbBits startMask = starttab[offset];
        const MfbBits endMask = endtab[(box.x1 + w) & MFB_PIM];
        // Counts the whole words left after the start word. For x1 = 5 and w = 100 the start word
        // takes 27 pixels, 73 >> 5 gives 2 middle words, and the end word takes the last 9.
        const int middle = startMask ? (w - (MFB_PPW - offset)) >> MFB_PWSH : w >> MFB_PWSH;
        for (; h > 0; --h, row += bits.stride) {
            const MfbBits s = patternWord();
            MfbBits* p = row;
            if (startMask) {
                *p = op.Part(*p, s, startMask);
                ++p;
            }
            // One pattern word repeats across the entire row because the pattern is exactly one
            // word wide.
            const MfbQuad quad = mfbQuadOf(s);
            int k = 0;
            for (; k + 4 <= middle; k += 4) mfbStoreQuad(p + k, op.Whole(mfbLoadQuad(p + k), quad));
            for (; k < middle; ++k) p[k] = op.Whole(p[k], s);
            p += middle;
            // A zero mask means the row ended on a word boundary; p then points past the box and
            // must not be touched.
            if (endMask) *p = op.Part(*p, s, endMask);
        }
    }
}

template <class Op>
void FillWithoutPattern(DrawablePtr drawable, int count, const BoxRecord* boxes, const Op& op) {
    FillBoxes<false>(drawable, count, boxes, Pattern{&kNoPattern, 0, 1}, op);
}

template <class Op>
void FillWithPattern(DrawablePtr drawable, int count, const BoxRecord* boxes, const PixmapRecord* pattern,
                     const Op& op) {
    // A height of zero would make the row modulus divide by zero, so such a pattern draws nothing.
    if (!pattern || pattern->header.height == 0) return;
    FillBoxes<true>(drawable, count, boxes,
                    Pattern{static_cast<const MfbBits*>(pattern->data), pattern->rowBytes / 4, pattern->header.height},
                    op);
}

}  // namespace

void mfbSolidWhiteArea(DrawablePtr drawable, int count, BoxPtr boxes, int, PixmapPtr) {
    FillWithoutPattern(drawable, count, boxes, SolidWhite{});
}
void mfbSolidBlackArea(DrawablePtr drawable, int count, BoxPtr boxes, int, PixmapPtr) {
    FillWithoutPattern(drawable, count, boxes, SolidBlack{});
}
void mfbSolidInvertArea(DrawablePtr drawable, int count, BoxPtr boxes, int, PixmapPtr) {
    FillWithoutPattern(drawable, count, boxes, SolidInvert{});
}
void mfbStippleWhiteArea(DrawablePtr drawable, int count, BoxPtr boxes, int, PixmapPtr pattern) {
    FillWithPattern(drawable, count, boxes, pattern, StippleWhite{});
}
void mfbStippleBlackArea(DrawablePtr drawable, int count, BoxPtr boxes, int, PixmapPtr pattern) {
    FillWithPattern(drawable, count, boxes, pattern, StippleBlack{});
}
void mfbStippleInvertArea(DrawablePtr drawable, int count, BoxPtr boxes, int, PixmapPtr pattern) {
    FillWithPattern(drawable, count, boxes, pattern, StippleInvert{});
}
void mfbTileAreaPPWCopy(DrawablePtr drawable, int count, BoxPtr boxes, int, PixmapPtr pattern) {
    FillWithPattern(drawable, count, boxes, pattern, TileCopy{});
}
void mfbTileAreaPPWGeneral(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern) {
    // The mask keeps the index within the sixteen raster functions.
    FillWithPattern(drawable, count, boxes, pattern, TileGeneral(mergeRopBits[alu & 15]));
}
void mfbTileAreaPPW(DrawablePtr drawable, int count, BoxPtr boxes, int alu, PixmapPtr pattern) {
    if (alu == GXcopy)
        mfbTileAreaPPWCopy(drawable, count, boxes, alu, pattern);
    else
        mfbTileAreaPPWGeneral(drawable, count, boxes, alu, pattern);
}
