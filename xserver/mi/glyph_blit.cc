/*
 * Draws a run of font glyphs through a GC, either as ink alone or over a filled background box.
 * The ink routine loads each glyph's bits into one reused depth-1 pixmap with PutImage on a
 * scratch GC, then has PushPixels paint the set bits with the caller's GC. The image routine
 * measures the run, fills its box in the background colour and calls the GC's PolyGlyphBlt slot
 * for the ink. It borrows the caller's GC for this, so the attributes it changes are saved first
 * and put back last, with a validation before each drawing step.
 */
#include "mi/glyph_blit.h"

#include <algorithm>
#include <cstring>

#include "dix/graphics_contexts.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"

namespace {

// Bytes of a glyph row as the font library stores it: whole bytes, padded
// to 4.
size_t GlyphRowBytes(int width) {
    // A width of 9 needs 2 bytes and is padded to 4; a width of 33 needs 5 and is padded to 8.
    return ((static_cast<size_t>(width) + 7) / 8 + 3) & ~size_t{3};
}
// Bytes of a depth-1 image row of the given width, padded to 32 bits.
size_t BitmapRowBytes(int width) {
    return (static_cast<size_t>(width) + 31) / 32 * 4;
}

INT16 Clamp16(long v) {
    return static_cast<INT16>(std::clamp<long>(v, -32768, 32767));
}

}  // namespace

void miPolyGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs, pointer) {
    FontPtr font = gc->font;
    if (!font || count == 0) return;
    // PushPixels places its bitmap in the coordinates FillSpans takes.
    if (gc->translateToDrawable) {
        x += drawable->x;
        y += drawable->y;
    }
    // The box is sized from the font's extreme bounds, so one pixmap and one row buffer serve the
    // whole run.
    const int width = font->info.maxbounds.rightSideBearing - font->info.minbounds.leftSideBearing;
    const int height = font->info.maxbounds.ascent + font->info.maxbounds.descent;
    if (width <= 0 || height <= 0) return;

    ScreenPtr screen = drawable->screen;
    PixmapPtr pixmap = screen->CreatePixmap(screen, width, height, 1);
    if (!pixmap) return;
    GCPtr scratch = GetScratchGC(1, screen);
    if (!scratch) {
        (void)screen->DestroyPixmap(pixmap);
        return;
    }
    // With GXcopy, foreground 1 and background 0, an XYBitmap image writes its clear bits as well
    // as its set ones, so each glyph wipes what the previous one left inside its box. The values
    // stand in the order of their mask bits.
    XID values[3] = {GXcopy, 1, 0};
    (void)DoChangeGC(scratch, GCFunction | GCForeground | GCBackground, values, 0);
    auto* rows = static_cast<char*>(Xalloc(static_cast<unsigned long>(BitmapRowBytes(width) * height)));
    if (!rows) {
        (void)screen->DestroyPixmap(pixmap);
        FreeScratchGC(scratch);
        return;
    }

    long position = x;
    for (unsigned int i = 0; i < count; i++) {
        const CharInfoPtr glyph = glyphs[i];
        const xCharInfo& m = glyph->metrics;
        const int glyphWidth = m.rightSideBearing - m.leftSideBearing;
        const int glyphHeight = m.ascent + m.descent;
        // A glyph larger than the font claims would overrun the pixmap and
        // the row buffer: such a glyph is not drawn.
        const bool fits = glyphWidth <= width && glyphHeight <= height;
        if (glyphWidth > 0 && glyphHeight > 0 && fits && glyph->bits) {
            char* bits = glyph->bits;
            const size_t glyphRow = GlyphRowBytes(glyphWidth), bitmapRow = BitmapRowBytes(glyphWidth);
            if (glyphRow != bitmapRow) {
                for (int r = 0; r < glyphHeight; r++)
                    std::memcpy(rows + r * bitmapRow, glyph->bits + r * glyphRow, std::min(glyphRow, bitmapRow));
                bits = rows;
            }
            // Both GCs are validated only when their serial number no longer matches the
            // drawable's, so later glyphs usually skip the work.
            if (scratch->serialNumber != pixmap->header.serialNumber) ValidateGC(&pixmap->header, scratch);
            scratch->ops->PutImage(&pixmap->header, scratch, 1, 0, 0, glyphWidth, glyphHeight, 0, XYBitmap, bits);
            if (gc->serialNumber != drawable->serialNumber) ValidateGC(drawable, gc);
            // The ink sits at the pixmap's corner, so the bearings are applied here: with the pen
            // at 100, y 50, left bearing -1 and ascent 10, the bitmap lands at (99, 40).
            gc->ops->PushPixels(gc, pixmap, drawable, glyphWidth, glyphHeight,
                                static_cast<int>(position + m.leftSideBearing), y - m.ascent);
        }
        position += m.characterWidth;
    }

    Xfree(rows);
    (void)screen->DestroyPixmap(pixmap);
    FreeScratchGC(scratch);
}

void miImageGlyphBlt(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                     pointer base) {
    FontPtr font = gc->font;
    if (!font) return;
    ExtentInfoRec extents{};
    xfont2_query_glyph_extents(font, glyphs, count, &extents);

    // The background box: from x over the overall width, to the left of x
    // when the glyphs move left; the font's full height.
    long left = x, boxWidth = extents.overallWidth;
    // A run starting at x 100 with an overall width of -30 gives a box from 70, 30 wide.
    if (boxWidth < 0) {
        left = x + boxWidth;
        boxWidth = -boxWidth;
    }
    const long top = static_cast<long>(y) - font->info.fontAscent;
    const long boxHeight = static_cast<long>(font->info.fontAscent) + font->info.fontDescent;
    // Kept inside the coordinates a rectangle can carry.
    const long x1 = std::clamp<long>(left, -32768, 32767), y1 = std::clamp<long>(top, -32768, 32767);
    // Bounding the far edges by the near ones keeps the width and height between 0 and 65535,
    // which is what a CARD16 holds.
    const long x2 = std::clamp<long>(left + boxWidth, x1, x1 + 65535);
    const long y2 = std::clamp<long>(top + std::max(boxHeight, 0L), y1, y1 + 65535);
    xRectangle background{Clamp16(x1), Clamp16(y1), static_cast<CARD16>(x2 - x1), static_cast<CARD16>(y2 - y1)};

    const XID oldAlu = gc->alu, oldFillStyle = gc->fillStyle;
    XID oldForeground = gc->foreground;
    // The box is painted solid in the background colour by borrowing the foreground slot.
    XID values[3] = {GXcopy, gc->background, FillSolid};
    (void)DoChangeGC(gc, GCFunction | GCForeground | GCFillStyle, values, 0);
    ValidateGC(drawable, gc);
    if (background.width && background.height) gc->ops->PolyFillRect(drawable, gc, 1, &background);

    (void)DoChangeGC(gc, GCForeground, &oldForeground, 0);
    // The foreground has changed since the last validation, so the GC must be validated again
    // before its ops are used. Function and fill style are still GXcopy and FillSolid for the
    // glyphs.
    ValidateGC(drawable, gc);
    gc->ops->PolyGlyphBlt(drawable, gc, x, y, count, glyphs, base);

    XID restore[3] = {oldAlu, oldForeground, oldFillStyle};
    (void)DoChangeGC(gc, GCFunction | GCForeground | GCFillStyle, restore, 0);
}
