// Images in and out of depth-1 drawables.
#include "mfb/images.h"

#include <algorithm>
#include <cstring>

#include "dix/pixmaps.h"
#include "mfb/bit_masks.h"
#include "mfb/copy_area.h"
#include "mfb/screen_init.h"
#include "region/regions.h"
#include "screen_records.h"

namespace {

// Pieces of an image no larger than this on a side keep every scratch
// header coordinate inside a 16-bit box.
constexpr long kPieceSide = 16384;

}  // namespace

void mfbPutImage(DrawablePtr drawable, GCPtr gc, int, int x, int y, int width, int height, int leftPad, int format,
                 char* data) {
    if (!(gc->planeMask & 1) || width <= 0 || height <= 0 || leftPad < 0) return;
    const std::size_t rowBytes = mfbRowBytes(static_cast<std::size_t>(width) + static_cast<std::size_t>(leftPad));
    MfbGCPrivate* priv = mfbGetGCPrivate(gc);
    ScreenPtr screen = drawable->screen;

    // An image may be larger than any drawable; it is copied in pieces,
    // each under its own scratch header starting at a whole word of the
    // image rows.
    priv->mi.exposeHandling = 0;
    for (long row = 0; row < height; row += kPieceSide) {
        const long rows = std::min<long>(kPieceSide, height - row);
        for (long column = 0; column < width; column += kPieceSide) {
            const long columns = std::min<long>(kPieceSide, width - column);
            const long first = leftPad + column;  // image pixel of the piece's first column
            char* pieceData =
                data + static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(first >> 5) * 4;
            const int pad = static_cast<int>(first & 31);
            PixmapPtr header = GetScratchPixmapHeader(screen, static_cast<int>(columns) + pad, static_cast<int>(rows),
                                                      1, 1, static_cast<int>(rowBytes), pieceData);
            if (!header) {
                priv->mi.exposeHandling = 1;
                return;
            }
            RegionPtr exposed;
            if (format == XYBitmap)
                exposed = gc->ops->CopyPlane(&header->header, drawable, gc, pad, 0, static_cast<int>(columns),
                                             static_cast<int>(rows), static_cast<int>(x + column),
                                             static_cast<int>(y + row), 1);
            else
                exposed =
                    gc->ops->CopyArea(&header->header, drawable, gc, pad, 0, static_cast<int>(columns),
                                      static_cast<int>(rows), static_cast<int>(x + column), static_cast<int>(y + row));
            if (exposed) miRegionDestroy(exposed);
            FreeScratchPixmapHeader(header);
        }
    }
    priv->mi.exposeHandling = 1;
}

void mfbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int, CARD32 planeMask,
                 char* destination) {
    if (width <= 0 || height <= 0) return;
    const std::size_t rowBytes = mfbRowBytes(static_cast<std::size_t>(width));
    const std::size_t bytes = rowBytes * static_cast<std::size_t>(height);
    if (!(planeMask & 1)) {
        std::memset(destination, 0, bytes);
        return;
    }

    // The copy covers the part of the rectangle inside the pixel data
    // (for a window, the screen pixmap); the rest reads as zero.
    const PixmapRecord* source = mfbDrawablePixmap(drawable);
    const long ax = static_cast<long>(x) + drawable->x, ay = static_cast<long>(y) + drawable->y;
    const long x1 = std::max<long>(ax, 0), y1 = std::max<long>(ay, 0);
    const long x2 = std::min<long>(ax + width, source->header.width);
    const long y2 = std::min<long>(ay + height, source->header.height);
    const bool whole = x1 == ax && y1 == ay && x2 == ax + width && y2 == ay + height;
    if (!whole) std::memset(destination, 0, bytes);
    if (x1 >= x2 || y1 >= y2) return;

    // Copied in pieces, each under a scratch header that starts at a whole
    // word of the destination rows, so its coordinates fit 16-bit boxes.
    for (long top = y1; top < y2; top += kPieceSide) {
        const long rows = std::min<long>(kPieceSide, y2 - top);
        for (long left = x1; left < x2; left += kPieceSide) {
            const long columns = std::min<long>(kPieceSide, x2 - left);
            const long first = left - ax;  // destination pixel of the piece
            char* pieceData =
                destination + static_cast<std::size_t>(top - ay) * rowBytes + static_cast<std::size_t>(first >> 5) * 4;
            const short pad = static_cast<short>(first & 31);
            PixmapPtr header =
                GetScratchPixmapHeader(drawable->screen, static_cast<int>(columns) + pad, static_cast<int>(rows), 1, 1,
                                       static_cast<int>(rowBytes), pieceData);
            if (!header) return;
            BoxRecord box{pad, 0, static_cast<short>(pad + columns), static_cast<short>(rows)};
            RegionRecord region;
            miRegionInit(&region, &box, 1);
            PointRecord point{static_cast<short>(left), static_cast<short>(top)};
            // The source point is absolute: for a window, in the screen pixmap.
            (void)mfbDoBitblt(drawable, &header->header, GXcopy, &region, &point);
            miRegionUninit(&region);
            FreeScratchPixmapHeader(header);
        }
    }
}
