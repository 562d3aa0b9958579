/*
 * Fills clipped runs of eight-bit pixels using one AND byte and one XOR byte taken from the GC's
 * private record. The three public entries forward to the same loop, so the GC's values alone
 * decide the raster effect.
 */
#include "cfb/cfbsolid.h"

#include "cfb/cfballpriv.h"
#include "cfb/cfbfillsp.h"
#include "cfb/cfbgetsp.h"

namespace {

// FIXME: the word-wise members with their own inner loops. Until the
// solid fills exist the three share this byte loop, which gives the same
// pixels.
void SolidSpans(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    const CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    const auto andByte = static_cast<unsigned char>(priv->andWord);
    const auto xorByte = static_cast<unsigned char>(priv->xorWord);
    // Clipping comes first because the loop below checks no bounds; it uses the clipped points and
    // widths, not the caller's.
    const CfbClippedSpans spans = cfbClipSpansToGC(gc, count, points, widths, sorted);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    for (int i = 0; i < spans.count; ++i) {
        unsigned char* p = pixels.base + spans.points[i].y * pixels.stride + spans.points[i].x;
        // With AND 0x00 and XOR 0x2A every pixel becomes 0x2A; with AND 0xFF, 0x0F becomes 0x25.
        for (int k = 0; k < spans.widths[i]; ++k) p[k] = static_cast<unsigned char>((p[k] & andByte) ^ xorByte);
    }
}

}  // namespace

void cfbSolidSpansCopy(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    SolidSpans(drawable, gc, count, points, widths, sorted);
}

void cfbSolidSpansXor(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    SolidSpans(drawable, gc, count, points, widths, sorted);
}

void cfbSolidSpansGeneral(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths,
                          int sorted) {
    SolidSpans(drawable, gc, count, points, widths, sorted);
}
