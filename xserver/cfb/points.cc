/*
 * Draws single pixels of an eight-bit drawable, one byte per point. The entry procedure turns
 * relative points into absolute ones, then takes the clip, the pixel base and the reduced and/xor
 * pair. A loop compiled once for plain stores and once for the general form tests the points
 * against each clip box.
 */
#include "cfb/points.h"

#include <cstddef>

#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "region_records.h"

namespace {

// Each box, then each point in it; boxes do not overlap, so a point is set
// at most once. Sums with the origin are full-width, so a point far
// outside never wraps into a box.
template <int Rop>
void DrawPoints(const CfbPixels& pixels, const BoxRecord* boxes, long nbox, int xorg, int yorg, int count,
                const PointRecord* points, unsigned char andByte, unsigned char xorByte) {
    for (long b = 0; b < nbox; ++b) {
        const BoxRecord box = boxes[b];
        for (int i = 0; i < count; ++i) {
            const int x = points[i].x + xorg, y = points[i].y + yorg;
            if (x < box.x1 || x >= box.x2 || y < box.y1 || y >= box.y2) continue;
            // The row offset is computed in ptrdiff_t, so a large y times the stride does not
            // overflow int.
            unsigned char* p = pixels.base + static_cast<std::ptrdiff_t>(y) * pixels.stride + x;
            if constexpr (Rop == GXcopy)
                *p = xorByte;
            else
                *p = static_cast<unsigned char>((*p & andByte) ^ xorByte);
        }
    }
}

}  // namespace

void cfbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    if (count < 1 || !points) return;
    if (mode == CoordModePrevious) {
        // Ascending order matters, as each step adds a predecessor that is already absolute: x
        // values 5, 2, 3 become 5, 7, 10.
        for (int i = 1; i < count; ++i) {
            points[i].x = static_cast<short>(points[i].x + points[i - 1].x);
            points[i].y = static_cast<short>(points[i].y + points[i - 1].y);
        }
    }
    CfbGCPrivate* priv = cfbGetGCPrivate(gc);
    RegionPtr clip = priv->mi.compositeClip;
    if (!clip) return;
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    if (!pixels.base) return;
    const long nbox = RegionNumRects(clip);
    const BoxRecord* boxes = RegionRects(clip);
    // One byte is enough because both words repeat the same byte four times.
    const auto andByte = static_cast<unsigned char>(priv->andWord);
    const auto xorByte = static_cast<unsigned char>(priv->xorWord);
    // GXset selects the and/xor form, which is right for GXxor, GXand and GXor too; GXcopy has an
    // and word of 0, so it can skip reading the destination.
    if (priv->mi.rop == GXcopy)
        DrawPoints<GXcopy>(pixels, boxes, nbox, drawable->x, drawable->y, count, points, andByte, xorByte);
    else
        DrawPoints<GXset>(pixels, boxes, nbox, drawable->x, drawable->y, count, points, andByte, xorByte);
}
