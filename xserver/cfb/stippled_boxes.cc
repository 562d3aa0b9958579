// Stippled box fills of eight-bit drawables.
#include "cfb/stippled_boxes.h"

#include <cstring>

#include "cfb/stipple_tables.h"
#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "mfb/bit_masks.h"

namespace {

// The boxes row by row with the rotated pattern; its row index starts at
// y1 mod height and wraps to 0 at the height.
void Boxes32(DrawablePtr drawable, GCPtr gc, int count, const BoxRecord* boxes) {
    PixmapPtr pattern = cfbGetGCPrivate(gc)->mi.rotatedPattern;
    // A height of zero must be stopped here, since it is the divisor of the row lookup below.
    if (!pattern || pattern->header.height == 0) return;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const auto* bits = static_cast<const unsigned char*>(pattern->data);
    const int height = pattern->header.height;
    for (int b = 0; b < count; ++b) {
        const BoxRecord& box = boxes[b];
        const int width = box.x2 - box.x1;
        if (width <= 0) continue;
        // The pattern column of the first pixel in the word holding x1, modulo 32. For x1 = 45 the
        // word starts at pixel 44 and 45 & 28 is 12, which is 44 mod 32; rotating by it puts that
        // word's nibble lowest, as cfb8StippleRun32 expects.
        const int rotate = box.x1 & 28;
        // Counted from row 0 of the pixel memory and not from the box, so the pattern runs on
        // unbroken across neighbouring boxes.
        int patternRow = mfbFloorMod(box.y1, height);
        for (int y = box.y1; y < box.y2; ++y) {
            CfbBits row;
            std::memcpy(&row, bits + static_cast<std::ptrdiff_t>(patternRow) * pattern->rowBytes, sizeof row);
            // An unrotated row is left alone because the left shift would be by 32, which is
            // undefined.
            if (rotate) row = (row >> rotate) | (row << (32 - rotate));
            cfb8StippleRun32(pixels.base + y * pixels.stride, box.x1, width, row);
            if (++patternRow == height) patternRow = 0;
        }
    }
}

}  // namespace

void cfb8FillRectTransparentStippled32(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    // The tables are shared by all GCs and may hold another one's values, so they are checked
    // before drawing.
    cfb8CheckStipple(gc->alu, gc->foreground, gc->planeMask);
    Boxes32(drawable, gc, count, boxes);
}

void cfb8FillRectOpaqueStippled32(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    cfb8CheckOpaqueStipple(gc->alu, gc->foreground, gc->background, gc->planeMask);
    Boxes32(drawable, gc, count, boxes);
}

void cfb8FillRectStippledUnnatural(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes) {
    PixmapPtr stipple = cfb8PrepareStipple(gc);
    // A stipple without pixels comes back as null, so both sizes are non-zero as divisors below.
    if (!stipple) return;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const int stippleWidth = stipple->header.width;
    const int stippleHeight = stipple->header.height;
    // Puts stipple column 0 at or left of the drawable's edge, since the remainder is smaller than
    // the width even for a negative origin. With width 10, origin 13 and drawable x 100, xrot is
    // 100 + 3 - 10 = 93.
    const long xrot = drawable->x + (gc->patternOrigin.x % stippleWidth) - stippleWidth;
    const long yrot = drawable->y + (gc->patternOrigin.y % stippleHeight) - stippleHeight;
    const auto* bits = static_cast<const unsigned char*>(stipple->data);
    for (int b = 0; b < count; ++b) {
        const BoxRecord& box = boxes[b];
        const int width = box.x2 - box.x1;
        if (width <= 0) continue;
        // Rounds x1 down to its word, because cfb8StippleRunAnyWidth wants the column of the
        // word's first pixel. With xrot 93 and width 10, x1 = 98 rounds to 96 and gives column 3.
        const int column = mfbFloorMod((box.x1 & ~CFB_PIM) - xrot, stippleWidth);
        int row = mfbFloorMod(box.y1 - yrot, stippleHeight);
        for (int y = box.y1; y < box.y2; ++y) {
            cfb8StippleRunAnyWidth(pixels.base + y * pixels.stride, box.x1, width,
                                   bits + static_cast<std::ptrdiff_t>(row) * stipple->rowBytes, stippleWidth, column);
            // The row is stepped and wrapped in place of a division per line; the column stays the
            // same for the whole box.
            if (++row == stippleHeight) row = 0;
        }
    }
}
