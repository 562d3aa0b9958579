// Tile fills of any width.
#include "cfb/tile_fills.h"

#include <algorithm>
#include <cstring>

#include "cfb/privates.h"
#include "cfb/fill_spans.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "mfb/bit_masks.h"

namespace {

inline int FloorMod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// ---- Stores ---------------------------------------------------------------------
struct CopyStore {
    static constexpr bool kCopy = true;
    void Whole(CfbBits* d, CfbBits s) const { *d = s; }
    void Masked(CfbBits* d, CfbBits s, CfbBits m) const { *d = (*d & ~m) | (s & m); }
};

// The raster function's merge words with the plane mask folded in.
struct MergeStore {
    static constexpr bool kCopy = false;
    CfbBits ca1, cx1, ca2, cx2;
    MergeStore(int alu, unsigned long planeMask) {
        const MergeRopRec& rop = mergeRopBits[alu & 15];
        const CfbBits pm = cfbFillWord(static_cast<CARD32>(planeMask));
        ca1 = rop.ca1 & pm;
        cx1 = rop.cx1 | ~pm;
        ca2 = rop.ca2 & pm;
        cx2 = rop.cx2 & pm;
    }
    void Whole(CfbBits* d, CfbBits s) const { *d = (*d & ((s & ca1) ^ cx1)) ^ ((s & ca2) ^ cx2); }
    void Masked(CfbBits* d, CfbBits s, CfbBits m) const {
        *d = (*d & (((s & ca1) ^ cx1) | ~m)) ^ (((s & ca2) ^ cx2) & m);
    }
};

// ---- The tile ---------------------------------------------------------------------
struct Tile {
    const unsigned char* data;
    std::ptrdiff_t rowBytes;
    int width, height;
    const CfbBits* Row(int index) const { return reinterpret_cast<const CfbBits*>(data + index * rowBytes); }
};

// A tile the walks can lay: eight bits per pixel and not empty.
bool TileOf(const PixmapRecord* pixmap, Tile* tile) {
    if (!pixmap || pixmap->header.bitsPerPixel != CFB_PSZ || pixmap->header.width == 0 || pixmap->header.height == 0)
        return false;
    *tile = Tile{static_cast<const unsigned char*>(pixmap->data), pixmap->rowBytes, pixmap->header.width,
                 pixmap->header.height};
    return true;
}

// ---- The whole-word walk ------------------------------------------------------------
// Tile words with one fixed shift: the source offset so of the first
// tile pixel against the destination offset do of the first pixel.
class WholeWordSource {
public:
    WholeWordSource(int wordsPerRow, int so, int dstOffset) : words_(wordsPerRow) {
        if (so > dstOffset) {
            L_ = 8 * (so - dstOffset);
            R_ = 32 - L_;
            preload_ = true;
        } else if (so < dstOffset) {
            R_ = 8 * (dstOffset - so);
            L_ = 32 - R_;
        }
    }
    void BeginRow(const CfbBits* row, int startWord) {
        row_ = row;
        p_ = row + startWord;
        left_ = words_ - startWord;
        held_ = preload_ ? Next() : 0;
    }
    bool Shifted() const { return L_ != 0; }
    // The next output word.
    CfbBits Out() {
        if (!L_) return Next();
        const CfbBits next = Next();
        const CfbBits out = (held_ >> L_) | (next << R_);
        held_ = next;
        return out;
    }
    // The last word of a row: the next source word only when some pixel
    // under the end mask comes from it.
    CfbBits OutEnd(CfbBits endMask) {
        if (L_ && (endMask >> R_) == 0) return held_ >> L_;
        return Out();
    }
    // Unshifted runs: up to this many words can be copied straight from
    // the source pointer.
    int RunRoom() const { return left_; }
    const CfbBits* Pointer() const { return p_; }
    void Skip(int count) {
        left_ -= count;
        p_ += count;
        if (left_ == 0) {
            p_ = row_;
            left_ = words_;
        }
    }

private:
    CfbBits Next() {
        const CfbBits v = *p_;
        Skip(1);
        return v;
    }
    int words_;
    int L_ = 0, R_ = 0;
    bool preload_ = false;
    const CfbBits* row_ = nullptr;
    const CfbBits* p_ = nullptr;
    int left_ = 0;
    CfbBits held_ = 0;
};

template <class Store>
void WholeWordRow(CfbBits* d, const CfbRunMasks& cut, WholeWordSource& src, const Store& store) {
    if (cut.startMask) store.Masked(d++, src.Out(), cut.startMask);
    int n = cut.wholeWords;
    if (Store::kCopy && !src.Shifted()) {
        // Aligned: straight copies up to the end of the tile row each.
        while (n > 0) {
            const int k = std::min(n, src.RunRoom());
            const CfbBits* from = src.Pointer();
            if (k > 8)
                std::memcpy(d, from, static_cast<std::size_t>(k) * sizeof(CfbBits));
            else
                for (int i = 0; i < k; ++i) d[i] = from[i];
            src.Skip(k);
            d += k;
            n -= k;
        }
    } else {
        for (; n > 0; --n) store.Whole(d++, src.Out());
    }
    if (cut.endMask) store.Masked(d, src.OutEnd(cut.endMask), cut.endMask);
}

// ---- The odd-width walk --------------------------------------------------------------
// The tile row as a stream of words through a two-word shifter. The last
// word of a row is completed with the start of the next repetition, and
// each time the row wraps the alignment moves by 4 - E pixels, E being the
// pixels in the row's last word.
class OddSource {
public:
    // row holds words words of a tile row width pixels wide.
    void Setup(int width, int words) {
        words_ = words;
        E_ = width & CFB_PIM;
        endMask_ = cfbendpartial[E_];
        endShift_ = 8 * E_;
    }
    void BeginRow(const CfbBits* row, int startWord, int so, int dstOffset) {
        row_ = row;
        pos_ = startWord;
        left_ = words_ - startWord;
        held_ = current_ = 0;
        if (so >= dstOffset) {
            SetAlignment(so - dstOffset);
            Fetch();
        } else {
            SetAlignment(4 - (dstOffset - so));
        }
    }
    void Fetch() {
        if (left_ == 0) {
            pos_ = 0;
            left_ = words_;
            if (E_) {
                if (E_ <= xoff_) {
                    current_ = row_[pos_++];
                    --left_;
                } else {
                    current_ = (held_ >> endShift_) | (current_ << (32 - endShift_));
                }
                SetAlignment((xoff_ + 4 - E_) & CFB_PIM);
            }
        }
        held_ = current_;
        if (left_ == 1) {
            // The row's last word; the position stays, the next fetch wraps.
            current_ = E_ ? (row_[words_ - 1] & endMask_) | (row_[0] << endShift_) : row_[words_ - 1];
        } else {
            current_ = row_[pos_++];
        }
        --left_;
    }
    CfbBits Out() const { return L_ ? (held_ >> L_) | (current_ << R_) : held_; }
    CfbBits FetchOut() {
        Fetch();
        return Out();
    }

    // Batched whole words of the copy member: plain steps while the
    // stream does not reach the row's last word.
    CfbBits* CopyRun(CfbBits* d, int* n) {
        while (*n > 0) {
            if (left_ > 1) {
                const int k = std::min(*n, left_ - 1);
                left_ -= k;
                *n -= k;
                if (L_) {
                    for (int i = 0; i < k; ++i) {
                        held_ = current_;
                        current_ = row_[pos_++];
                        *d++ = (held_ >> L_) | (current_ << R_);
                    }
                } else {
                    CfbBits last = current_;
                    *d++ = current_;
                    if (k > 1) {
                        std::memcpy(d, row_ + pos_, static_cast<std::size_t>(k - 1) * sizeof(CfbBits));
                        d += k - 1;
                        pos_ += k - 1;
                        last = row_[pos_ - 1];
                    }
                    held_ = last;
                    current_ = row_[pos_++];
                }
            } else {
                *d++ = FetchOut();
                --*n;
            }
        }
        return d;
    }

private:
    void SetAlignment(int xoff) {
        xoff_ = xoff;
        L_ = 8 * xoff;
        R_ = 32 - L_;
    }
    const CfbBits* row_ = nullptr;
    int words_ = 0;
    int E_ = 0;
    CfbBits endMask_ = 0;
    int endShift_ = 0;
    int pos_ = 0, left_ = 0;
    CfbBits held_ = 0, current_ = 0;
    int xoff_ = 0, L_ = 0, R_ = 32;
};

template <class Store>
void OddRow(CfbBits* d, const CfbRunMasks& cut, OddSource& src, const Store& store) {
    if (cut.startMask) store.Masked(d++, src.FetchOut(), cut.startMask);
    int n = cut.wholeWords;
    if constexpr (Store::kCopy) {
        d = src.CopyRun(d, &n);
    } else {
        for (; n > 0; --n) store.Whole(d++, src.FetchOut());
    }
    if (cut.endMask) store.Masked(d, src.FetchOut(), cut.endMask);
}

// A tile row of one word (tiles 1 to 3 pixels wide) widened to a row the
// walk can wrap: tiles 1 and 2 wide repeated to one whole word (4
// pixels), a tile 3 wide to two words p0 p1 p2 p0 | p1 p2 (6 pixels).
struct WideRow {
    CfbBits words[2];
    int width;
    int wordsPerRow;
};
inline WideRow Widen(CfbBits word, int width) {
    const CfbBits t = word & cfbendpartial[width];
    switch (width) {
    case 1: return WideRow{{t * 0x01010101u, 0}, 4, 1};
    case 2: return WideRow{{t | (t << 16), 0}, 4, 1};
    default: return WideRow{{t | (t << 24), (t >> 8) | (t << 16)}, 6, 2};
    }
}

// ---- Rows of boxes and spans ---------------------------------------------------------
// rows runs of the drawable from (row, x), width pixels each, the first
// from tile row srcy and every run's first pixel from tile column srcx.
template <class Store>
void WholeWordRun(unsigned char* row, int x, int width, const Tile& tile, int srcx, int srcy, int rows,
                  std::ptrdiff_t stride, const Store& store) {
    const CfbRunMasks cut = cfbMaskRun(x, width);
    WholeWordSource src(tile.width >> CFB_PWSH, srcx & CFB_PIM, x & CFB_PIM);
    for (; rows > 0; --rows, row += stride) {
        src.BeginRow(tile.Row(srcy), srcx >> CFB_PWSH);
        WholeWordRow(reinterpret_cast<CfbBits*>(row) + (x >> CFB_PWSH), cut, src, store);
        if (++srcy == tile.height) srcy = 0;
    }
}

// The same for the odd-width walk, the tile column following from xrot
// (tiles 1 to 3 wide are widened first, which changes the width the
// column is taken modulo).
template <class Store>
void OddRun(unsigned char* row, int x, int width, const Tile& tile, int xrot, int srcy, int rows, std::ptrdiff_t stride,
            const Store& store) {
    const CfbRunMasks cut = cfbMaskRun(x, width);
    OddSource src;
    CfbBits* const first = reinterpret_cast<CfbBits*>(row) + (x >> CFB_PWSH);
    const std::ptrdiff_t wordStride = stride / static_cast<std::ptrdiff_t>(sizeof(CfbBits));
    if (tile.width < CFB_PPW) {
        // The widened width is the same for every row of the tile.
        const int wideWidth = tile.width == 3 ? 6 : 4;
        const int srcx = FloorMod(x - xrot, wideWidth);
        CfbBits* d = first;
        for (; rows > 0; --rows, d += wordStride) {
            const WideRow wide = Widen(*tile.Row(srcy), tile.width);
            src.Setup(wide.width, wide.wordsPerRow);
            src.BeginRow(wide.words, srcx >> CFB_PWSH, srcx & CFB_PIM, x & CFB_PIM);
            OddRow(d, cut, src, store);
            if (++srcy == tile.height) srcy = 0;
        }
        return;
    }
    const int srcx = FloorMod(x - xrot, tile.width);
    src.Setup(tile.width, (tile.width + CFB_PIM) >> CFB_PWSH);
    CfbBits* d = first;
    for (; rows > 0; --rows, d += wordStride) {
        src.BeginRow(tile.Row(srcy), srcx >> CFB_PWSH, srcx & CFB_PIM, x & CFB_PIM);
        OddRow(d, cut, src, store);
        if (++srcy == tile.height) srcy = 0;
    }
}

enum class Walk { WholeWord, Odd };

template <Walk kWalk, class Store>
void WalkBoxes(DrawablePtr drawable, int count, const BoxRecord* boxes, PixmapPtr pixmap, int xrot, int yrot,
               const Store& store) {
    Tile tile;
    if (!TileOf(pixmap, &tile)) return;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int b = 0; b < count; ++b) {
        const BoxRecord& box = boxes[b];
        const int width = box.x2 - box.x1;
        const int rows = box.y2 - box.y1;
        if (width <= 0 || rows <= 0) continue;
        unsigned char* row = pixels.base + box.y1 * pixels.stride;
        const int srcy = FloorMod(box.y1 - yrot, tile.height);
        if constexpr (kWalk == Walk::WholeWord)
            WholeWordRun(row, box.x1, width, tile, FloorMod(box.x1 - xrot, tile.width), srcy, rows, pixels.stride,
                         store);
        else
            OddRun(row, box.x1, width, tile, xrot, srcy, rows, pixels.stride, store);
    }
}

template <Walk kWalk, class Store>
void WalkSpans(DrawablePtr drawable, int count, const PointRecord* points, const int* widths, PixmapPtr pixmap,
               int xrot, int yrot, const Store& store) {
    Tile tile;
    if (!TileOf(pixmap, &tile)) return;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int i = 0; i < count; ++i) {
        const int width = widths[i];
        if (width <= 0) continue;
        const int x = points[i].x, y = points[i].y;
        unsigned char* row = pixels.base + y * pixels.stride;
        const int srcy = FloorMod(y - yrot, tile.height);
        if constexpr (kWalk == Walk::WholeWord)
            WholeWordRun(row, x, width, tile, FloorMod(x - xrot, tile.width), srcy, 1, pixels.stride, store);
        else
            OddRun(row, x, width, tile, xrot, srcy, 1, pixels.stride, store);
    }
}

bool CopyCase(int alu, unsigned long planeMask) {
    return alu == GXcopy && (planeMask & 0xFF) == 0xFF;
}

using BoxWalk = void (*)(DrawablePtr, int, BoxPtr, PixmapPtr, int, int, int, unsigned long);
using SpanWalk = void (*)(DrawablePtr, int, DDXPointPtr, int*, PixmapPtr, int, int, int, unsigned long);

// The walk for a tile width: the whole-word walk for multiples of 4
// pixels, the odd-width walk for the others.
BoxWalk ChooseBoxWalk(int width, bool copy) {
    if (width % CFB_PPW == 0) return copy ? cfbFillBoxTile32sCopy : cfbFillBoxTile32sGeneral;
    return copy ? cfbFillBoxTileOddCopy : cfbFillBoxTileOddGeneral;
}
SpanWalk ChooseSpanWalk(int width, bool copy) {
    if (width % CFB_PPW == 0) return copy ? cfbFillSpanTile32sCopy : cfbFillSpanTile32sGeneral;
    return copy ? cfbFillSpanTileOddCopy : cfbFillSpanTileOddGeneral;
}

// The GC's tile pixmap, or none for a GC whose tile is a pixel.
PixmapPtr TileOfGC(GCPtr gc) {
    if (gc->tileIsPixel || !gc->tile.pixmap || gc->tile.pixmap->header.width == 0) return nullptr;
    return gc->tile.pixmap;
}

}  // namespace

void cfbFillBoxTile32sCopy(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot, int,
                           unsigned long) {
    WalkBoxes<Walk::WholeWord>(drawable, count, boxes, tile, xrot, yrot, CopyStore{});
}

void cfbFillBoxTile32sGeneral(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot,
                              int alu, unsigned long planeMask) {
    WalkBoxes<Walk::WholeWord>(drawable, count, boxes, tile, xrot, yrot, MergeStore(alu, planeMask));
}

void cfbFillSpanTile32sCopy(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile, int xrot,
                            int yrot, int, unsigned long) {
    WalkSpans<Walk::WholeWord>(drawable, count, points, widths, tile, xrot, yrot, CopyStore{});
}

void cfbFillSpanTile32sGeneral(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile,
                               int xrot, int yrot, int alu, unsigned long planeMask) {
    WalkSpans<Walk::WholeWord>(drawable, count, points, widths, tile, xrot, yrot, MergeStore(alu, planeMask));
}

void cfbFillBoxTileOddCopy(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot, int,
                           unsigned long) {
    WalkBoxes<Walk::Odd>(drawable, count, boxes, tile, xrot, yrot, CopyStore{});
}

void cfbFillBoxTileOddGeneral(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot,
                              int alu, unsigned long planeMask) {
    WalkBoxes<Walk::Odd>(drawable, count, boxes, tile, xrot, yrot, MergeStore(alu, planeMask));
}

void cfbFillSpanTileOddCopy(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile, int xrot,
                            int yrot, int, unsigned long) {
    WalkSpans<Walk::Odd>(drawable, count, points, widths, tile, xrot, yrot, CopyStore{});
}

void cfbFillSpanTileOddGeneral(DrawablePtr drawable, int count, DDXPointPtr points, int* widths, PixmapPtr tile,
                               int xrot, int yrot, int alu, unsigned long planeMask) {
    WalkSpans<Walk::Odd>(drawable, count, points, widths, tile, xrot, yrot, MergeStore(alu, planeMask));
}

void cfbFillRectTileOdd(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    PixmapPtr tile = TileOfGC(gc);
    if (!tile) return;
    const int xrot = drawable->x + gc->patternOrigin.x;
    const int yrot = drawable->y + gc->patternOrigin.y;
    ChooseBoxWalk(tile->header.width, CopyCase(gc->alu, gc->planeMask))(drawable, count, boxes, tile, xrot, yrot,
                                                                        gc->alu, gc->planeMask);
}

void cfbFillBoxTileOdd(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile, int xrot, int yrot) {
    if (!tile || tile->header.width == 0) return;
    ChooseBoxWalk(tile->header.width, true)(drawable, count, boxes, tile, xrot, yrot, GXcopy, ~0ul);
}

void cfbUnnaturalTileSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    if ((gc->planeMask & 0xFF) == 0) return;
    PixmapPtr tile = TileOfGC(gc);
    if (!tile) return;
    const SpanWalk walk = ChooseSpanWalk(tile->header.width, CopyCase(gc->alu, gc->planeMask));
    const CfbClippedSpans spans = cfbClipSpansToGC(gc, count, points, widths, sorted);
    if (spans.count == 0) return;
    walk(drawable, spans.count, spans.points, spans.widths, tile, drawable->x + gc->patternOrigin.x,
         drawable->y + gc->patternOrigin.y, gc->alu, gc->planeMask);
}
