// Painting window backgrounds and borders on the eight-bit screen.
#include "cfb/paint_window.h"

#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "cfb/raster_op_runs.h"
#include "cfb/tile_fills.h"
#include "cfb/windows.h"
#include "screen_records.h"

namespace {

// These values are the what argument of cfbPaintWindow and must stay in step with its callers.
constexpr int kPaintBackground = 0;
constexpr int kPaintBorder = 1;

// Gives the word that holds pixel x; the masks from cfbMaskRun then select the pixels within it.
inline CfbBits* WordAt(unsigned char* row, int x) {
    return reinterpret_cast<CfbBits*>(row) + (x >> CFB_PWSH);
}

// Stores of one tile row's word, whole words one by one.
struct TileRow {
    CfbBits s;
    CfbBits Masked(CfbBits d, CfbBits m) const { return cfbMaskedStore(d, s, m); }
    void Words(CfbBits* word, int count) const {
        for (int i = 0; i < count; ++i) word[i] = s;
    }
};

}  // namespace

void cfbFillBoxSolid(DrawablePtr drawable, int count, BoxPtr boxes, unsigned long pixel) {
    cfbFillBoxRuns(cfbDrawablePixels(drawable), count, boxes, CfbCopyOp{0, cfbFillWord(static_cast<CARD32>(pixel))});
}

void cfbFillBoxTile32(DrawablePtr drawable, int count, BoxPtr boxes, PixmapPtr tile) {
    // A height of 0 would make the modulo below divide by zero.
    if (!tile || tile->header.height == 0) return;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const int tileHeight = tile->header.height;
    const auto* tileBytes = static_cast<const unsigned char*>(tile->data);
    for (int b = 0; b < count; ++b) {
        const BoxRecord& box = boxes[b];
        const int width = box.x2 - box.x1;
        if (width <= 0 || box.y2 <= box.y1) continue;
        // The masks depend only on the box's left edge and width, so one set serves all its rows.
        const CfbRunMasks cut = cfbMaskRun(box.x1, width);
        int index = box.y1 % tileHeight;
        // The remainder of a negative y is negative in C++: with height 4, y = -1 gives -1,
        // corrected here to row 3.
        if (index < 0) index += tileHeight;
        unsigned char* row = pixels.base + box.y1 * pixels.stride;
        for (int y = box.y1; y < box.y2; ++y, row += pixels.stride) {
            const CfbBits s =
                *reinterpret_cast<const CfbBits*>(tileBytes + static_cast<std::ptrdiff_t>(index) * tile->rowBytes);
            cfbWriteRun(WordAt(row, box.x1), cut, TileRow{s});
            // Wrapping the index here avoids a division for each row.
            if (++index == tileHeight) index = 0;
        }
    }
}

void cfbPaintWindow(WindowPtr window, RegionPtr region, int what) {
    const int count = static_cast<int>(RegionNumRects(region));
    if (count == 0) return;
    BoxPtr boxes = RegionRects(region);
    CfbWindowPrivate* priv = cfbGetWindowPrivate(window);
    DrawablePtr drawable = &window->header;
    if (what == kPaintBackground) {
        switch (window->backgroundKind) {
        case BackgroundNone: return;
        case BackgroundParentRelative: {
            WindowPtr pattern = cfbPatternWindow(window);
            // A parent-relative window without an ancestor that has a
            // background of its own has nothing to paint with.
            if (pattern == window || pattern->backgroundKind == BackgroundParentRelative) return;
            // Painting as the pattern window, with the region unchanged, makes an odd-sized tile
            // start from that window's origin, so the child's background continues its ancestor's
            // without a seam.
            pattern->header.screen->PaintWindowBackground(pattern, region, what);
            return;
        }
        case BackgroundPixel: cfbFillBoxSolid(drawable, count, boxes, window->background.pixel); return;
        default:
            // The fast path needs no origin because the tile is already rotated; the general fill
            // takes the original pixmap and the window's position.
            if (priv->fastBackground)
                cfbFillBoxTile32(drawable, count, boxes, priv->rotatedBackground);
            else
                cfbFillBoxTileOdd(drawable, count, boxes, window->background.pixmap, window->header.x,
                                  window->header.y);
            return;
        }
    }
    if (what != kPaintBorder) return;
    if (window->borderIsPixel) {
        cfbFillBoxSolid(drawable, count, boxes, window->border.pixel);
    } else if (priv->fastBorder) {
        cfbFillBoxTile32(drawable, count, boxes, priv->rotatedBorder);
    } else {
        // The border tile is aligned to the origin of the window that supplies the background
        // pattern, which need not be this window.
        const WindowRecord* pattern = cfbPatternWindow(window);
        cfbFillBoxTileOdd(drawable, count, boxes, window->border.pixmap, pattern->header.x, pattern->header.y);
    }
}
