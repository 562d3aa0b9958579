// Points on depth-1 drawables.
#include "mfb/points.h"

#include "mfb/bit_masks.h"
#include "mfb/screen_init.h"
#include "region_records.h"

void mfbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points) {
    if (!(gc->planeMask & 1) || count <= 0) return;
    const MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    const int rop = priv->mi.rop;
    if (rop == RROP_NOP) return;
    RegionPtr clip = priv->mi.compositeClip;
    const long nclip = RegionNumRects(clip);
    if (nclip == 0) return;
    const BoxRecord* boxes = RegionRects(clip);
    const BoxRecord& extents = clip->extents;
    const MfbPixels bits = mfbDrawablePixels(drawable);

    long px = 0, py = 0;
    for (int i = 0; i < count; ++i) {
        // The first point is absolute even in this mode. Sums advance before the clip tests, so a
        // clipped point still moves its successors: (10,10), (5,0), (-2,3) land on (10,10),
        // (15,10), (13,13).
        if (mode == CoordModePrevious && i > 0) {
            px += points[i].x;
            py += points[i].y;
        } else {
            px = points[i].x;
            py = points[i].y;
        }
        const long x = px + drawable->x, y = py + drawable->y;
        // Rejects points outside the clip's bounding box without walking its boxes; x2 and y2 are
        // exclusive.
        if (x < extents.x1 || x >= extents.x2 || y < extents.y1 || y >= extents.y2) continue;
        for (long b = 0; b < nclip; ++b) {
            const BoxRecord& c = boxes[b];
            // Region boxes are sorted by their top edge, so once one starts below y no later box
            // can contain the point.
            if (c.y1 > y) break;
            if (y >= c.y2 || x < c.x1 || x >= c.x2) continue;
            MfbBits* word = mfbWordAt(bits, static_cast<int>(x), static_cast<int>(y));
            switch (rop) {
            case RROP_BLACK: *word &= rmask[x & MFB_PIM]; break;
            case RROP_WHITE: *word |= mask[x & MFB_PIM]; break;
            case RROP_INVERT: *word ^= mask[x & MFB_PIM]; break;
            default: break;
            }
            break;  // clip boxes do not overlap
        }
    }
}
