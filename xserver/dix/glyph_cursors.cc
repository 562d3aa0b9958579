#include "dix/glyph_cursors.h"

#include <cstring>

#include "dix/graphics_contexts.h"
#include "graphics_context_records.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"

namespace {

// The encoding of one character of a cursor font and whether the font's
// range holds it: linear 16-bit for a font of one row, else row and column.
bool CharacterInRange(FontPtr font, unsigned ch, FontEncoding* encoding) {
    if (ch > 0xFFFF) return false;
    const FontInfoRec& info = font->info;
    const unsigned high = ch >> 8, low = ch & 0xFF;
    if (info.lastRow == 0) {
        *encoding = Linear16Bit;
        return ch >= info.firstCol && ch <= info.lastCol;
    }
    *encoding = TwoD16Bit;
    return high >= info.firstRow && high <= info.lastRow && low >= info.firstCol && low <= info.lastCol;
}

}  // namespace

Bool CursorMetricsFromGlyph(FontPtr font, unsigned ch, CursorMetrics* metrics) {
    FontEncoding encoding;
    if (!font || !CharacterInRange(font, ch, &encoding)) return FALSE;
    unsigned char chars[2] = {static_cast<unsigned char>(ch >> 8), static_cast<unsigned char>(ch & 0xFF)};
    unsigned long found = 0;
    CharInfoPtr glyph = nullptr;
    (void)font->get_glyphs(font, 1, chars, encoding, &found, &glyph);
    if (found == 0 || !glyph) return FALSE;

    // The box grows to hold the origin, which becomes the hot spot.
    const int left = glyph->metrics.leftSideBearing, right = glyph->metrics.rightSideBearing;
    const int ascent = glyph->metrics.ascent, descent = glyph->metrics.descent;
    int width = right - left, height = ascent + descent;
    int xHot, yHot;
    if (left > 0) {
        width += left;
        xHot = 0;
    } else {
        xHot = -left;
        if (right < 0) width -= right;
    }
    if (ascent < 0) {
        height -= ascent;
        yHot = 0;
    } else {
        yHot = ascent;
        if (descent < 0) height -= descent;
    }
    // A font whose bearings contradict each other gives no usable box.
    if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return FALSE;
    metrics->width = static_cast<CARD16>(width);
    metrics->height = static_cast<CARD16>(height);
    metrics->xHot = static_cast<INT16>(xHot);
    metrics->yHot = static_cast<INT16>(yHot);
    return TRUE;
}

int ServerBitsFromGlyph(FontPtr font, unsigned ch, const CursorMetrics* metrics, unsigned char** bits) {
    *bits = nullptr;
    ScreenPtr screen = screenInfo.screens[0];
    const size_t bytes = CursorBitmapRowBytes(metrics->width) * metrics->height;
    auto* out = static_cast<unsigned char*>(Xcalloc(bytes ? bytes : 1));
    if (!out) return BadAlloc;
    if (metrics->width == 0 || metrics->height == 0) {
        *bits = out;
        return Success;
    }

    PixmapPtr pixmap = screen->CreatePixmap(screen, metrics->width, metrics->height, 1);
    GCPtr gc = GetScratchGC(1, screen);
    if (!pixmap || !gc) {
        if (pixmap) (void)screen->DestroyPixmap(pixmap);
        if (gc) FreeScratchGC(gc);
        Xfree(out);
        return BadAlloc;
    }

    // Clear the bitmap, then draw the glyph in 1 with its origin at the hot spot.
    ChangeGCVal values[3];
    values[0].val = GXcopy;
    values[1].val = 0;
    values[2].ptr = font;
    (void)dixChangeGC(nullptr, gc, GCFunction | GCForeground | GCFont, nullptr, values);
    ValidateGC(&pixmap->header, gc);
    xRectangle rect{0, 0, metrics->width, metrics->height};
    gc->ops->PolyFillRect(&pixmap->header, gc, 1, &rect);

    values[0].val = 1;
    (void)dixChangeGC(nullptr, gc, GCForeground, nullptr, values);
    ValidateGC(&pixmap->header, gc);
    // The character as the two bytes text requests carry, high byte first.
    alignas(unsigned short) unsigned char chars[2] = {static_cast<unsigned char>(ch >> 8),
                                                      static_cast<unsigned char>(ch & 0xFF)};
    (void)gc->ops->PolyText16(&pixmap->header, gc, metrics->xHot, metrics->yHot, 1,
                              reinterpret_cast<unsigned short*>(chars));

    screen->GetImage(&pixmap->header, 0, 0, metrics->width, metrics->height, XYPixmap, 1, reinterpret_cast<char*>(out));
    FreeScratchGC(gc);
    (void)screen->DestroyPixmap(pixmap);
    *bits = out;
    return Success;
}
