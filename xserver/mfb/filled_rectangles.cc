// Filled rectangles on depth-1 drawables.
#include "mfb/filled_rectangles.h"

#include <algorithm>

#include "mfb/screen_init.h"
#include "region_records.h"

namespace {

// Clipped boxes gather here and go to the fill-area procedure whenever the
// buffer is full, so memory stays bounded whatever the request holds.
constexpr int kBoxBuffer = 1024;

class BoxSink {
public:
    BoxSink(DrawablePtr drawable, const MfbGCPrivate* priv) : drawable_(drawable), priv_(priv) {}
    ~BoxSink() { Flush(); }
    // Adds [x1, x2) x [y1, y2) when it is non-empty; the edges lie inside a
    // clip box, so they fit 16 bits.
    void Add(long x1, long y1, long x2, long y2) {
        if (x1 >= x2 || y1 >= y2) return;
        boxes_[count_++] =
            BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
        if (count_ == kBoxBuffer) Flush();
    }

private:
    void Flush() {
        if (count_ > 0) priv_->fillArea(drawable_, count_, boxes_, priv_->mi.ropFillArea, priv_->mi.rotatedPattern);
        count_ = 0;
    }
    DrawablePtr drawable_;
    const MfbGCPrivate* priv_;
    BoxRecord boxes_[kBoxBuffer];
    int count_ = 0;
};

}  // namespace

void mfbPolyFillRect(DrawablePtr drawable, GCPtr gc, int count, xRectangle* rects) {
    if (!(gc->planeMask & 1) || count <= 0) return;
    const MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    if (!priv->fillArea) return;
    RegionPtr clip = priv->mi.compositeClip;
    const long nclip = RegionNumRects(clip);
    if (nclip == 0) return;
    const BoxRecord* clipBoxes = RegionRects(clip);
    const BoxRecord& extents = clip->extents;

    BoxSink sink(drawable, priv);
    for (int i = 0; i < count; ++i) {
        // Absolute edges in full integers: a rectangle far right of a
        // window never wraps back onto the screen.
        const long x1 = static_cast<long>(rects[i].x) + drawable->x;
        const long y1 = static_cast<long>(rects[i].y) + drawable->y;
        const long x2 = x1 + rects[i].width;
        const long y2 = y1 + rects[i].height;
        const long cx1 = std::max<long>(x1, extents.x1), cy1 = std::max<long>(y1, extents.y1);
        const long cx2 = std::min<long>(x2, extents.x2), cy2 = std::min<long>(y2, extents.y2);
        if (cx1 >= cx2 || cy1 >= cy2) continue;
        if (nclip == 1) {
            sink.Add(cx1, cy1, cx2, cy2);
            continue;
        }
        for (long b = 0; b < nclip; ++b) {
            const BoxRecord& c = clipBoxes[b];
            if (c.y1 >= cy2) break;  // bands below the rectangle
            sink.Add(std::max<long>(cx1, c.x1), std::max<long>(cy1, c.y1), std::min<long>(cx2, c.x2),
                     std::min<long>(cy2, c.y2));
        }
    }
}
