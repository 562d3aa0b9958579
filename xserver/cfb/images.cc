// Images into and out of eight-bit drawables. Images are never converted
// pixel by pixel: the caller's bytes are wrapped in the screen's scratch
// pixmap header and handed to the copy routines.
#include "cfb/images.h"

#include <cassert>
#include <climits>
#include <cstring>

#include "cfb/copy_plane_to_bitmap.h"
#include "cfb/privates.h"
#include "cfb/copy_area.h"
#include "cfb/get_spans.h"
#include "cfb/pixel_masks.h"
#include "dix/graphics_contexts.h"
#include "dix/pixmaps.h"
#include "mfb/bit_masks.h"
#include "mfb/images.h"
#include "region/regions.h"
#include "operating_system.h"
#include "screen_records.h"

namespace {

// Gives the scratch header back on every return.
struct ScratchHeader {
    PixmapPtr pixmap;
    ~ScratchHeader() { FreeScratchPixmapHeader(pixmap); }
};

void PutPlanes(DrawablePtr drawable, GCPtr gc, int x, int y, int width, int height, int leftPad, char* data) {
    const CARD32 planeMask = gc->planeMask;
    // Foreground all ones and background 0: each plane's bitmap then sets
    // and clears exactly the one plane the plane mask lets through.
    XID colours[2] = {0xFFFFFFFFu, 0};
    (void)DoChangeGC(gc, GCForeground | GCBackground, colours, 0);
    const size_t planeBytes = static_cast<size_t>(height) * mfbRowBytes(static_cast<size_t>(width) + leftPad);
    for (CARD32 bit = CARD32{1} << (gc->depth - 1); bit; bit >>= 1, data += planeBytes) {
        if (!(planeMask & bit)) continue;
        XID plane = bit;
        (void)DoChangeGC(gc, GCPlaneMask, &plane, 0);
        ValidateGC(drawable, gc);
        gc->ops->PutImage(drawable, gc, 1, x, y, width, height, leftPad, XYBitmap, data);
    }
}

}  // namespace

void cfbPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                 int format, char* data) {
    if (width <= 0 || height <= 0) return;
    // The request handler has matched the image depth to the GC's; a
    // mismatch would read the image with the wrong row length.
    const bool depthMatches = format == XYBitmap ? depth == 1 : depth == gc->depth;
    assert(depthMatches && leftPad >= 0);
    if (!depthMatches) {
        ErrorF("cfbPutImage: image depth does not match the GC\n");
        return;
    }
    // The image is wrapped in a pixmap of width + leftPad pixels, which a
    // 16-bit box must hold.
    if (leftPad < 0 || static_cast<long>(width) + leftPad > SHRT_MAX || height > SHRT_MAX) return;
    if (format == XYPixmap) {
        if (gc->depth < 1 || gc->depth > MAXDEPTH) return;
        const CARD32 planeMask = gc->planeMask, foreground = gc->foreground, background = gc->background;
        PutPlanes(drawable, gc, x, y, width, height, leftPad, data);
        XID values[3] = {planeMask, foreground, background};
        (void)DoChangeGC(gc, GCPlaneMask | GCForeground | GCBackground, values, 0);
        return;
    }
    if (depth < 1 || depth > MAXDEPTH) return;
    const PixmapPaddingRecord& pad = PixmapWidthPaddingInfo[depth];
    const int bitsPerPixel = ((1 << pad.padBytesLog2) * 8) / (pad.padRoundUp + 1);
    ScratchHeader header{GetScratchPixmapHeader(drawable->screen, width + leftPad, height, depth, bitsPerPixel,
                                                PaddedRowBytes(width + leftPad, pad), data)};
    if (!header.pixmap) return;
    MiGCPrivate* priv = miGetGCPrivate(gc);
    // The source is the client's image: nothing is exposed.
    priv->exposeHandling = 0;
    RegionPtr result =
        format == ZPixmap
            ? gc->ops->CopyArea(&header.pixmap->header, drawable, gc, leftPad, 0, width, height, x, y)
            : gc->ops->CopyPlane(&header.pixmap->header, drawable, gc, leftPad, 0, width, height, x, y, 1);
    priv->exposeHandling = 1;
    if (result) miRegionDestroy(result);
}

void cfbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                 char* destination) {
    if (width <= 0 || height <= 0) return;
    if (drawable->bitsPerPixel == 1) {
        mfbGetImage(drawable, x, y, width, height, format, planeMask, destination);
        return;
    }
    const bool bitmap = format == XYPixmap;
    const int depth = bitmap ? 1 : drawable->depth;
    const int bitsPerPixel = bitmap ? 1 : drawable->bitsPerPixel;
    const size_t rowBytes = bitmap ? mfbRowBytes(static_cast<size_t>(width)) : cfbRowBytes(static_cast<size_t>(width));
    ScratchHeader header{GetScratchPixmapHeader(drawable->screen, width, height, depth, bitsPerPixel,
                                                static_cast<int>(rowBytes), destination)};
    if (!header.pixmap) return;

    // Only pixels inside the pixel memory are read; the rest of the buffer
    // reads as 0.
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const long sx = static_cast<long>(x) + drawable->x;
    const long sy = static_cast<long>(y) + drawable->y;
    long left = sx < 0 ? -sx : 0;
    long top = sy < 0 ? -sy : 0;
    long right = sx + width > pixels.width ? pixels.width - sx : width;
    long bottom = sy + height > pixels.height ? pixels.height - sy : height;
    const bool whole = left == 0 && top == 0 && right == width && bottom == height;
    const bool fullMask = (planeMask & 0xFF) == 0xFF;
    auto* out = reinterpret_cast<unsigned char*>(destination);
    if (bitmap || !fullMask || !whole) {
        std::memset(out, 0, rowBytes * static_cast<size_t>(height));
    } else if (rowBytes > static_cast<size_t>(width)) {
        // The pad bytes of every row are 0: the reply never carries what
        // the buffer held before.
        for (long r = 0; r < height; ++r)
            std::memset(out + r * rowBytes + width, 0, rowBytes - static_cast<size_t>(width));
    }
    if (left >= right || top >= bottom) return;

    BoxRecord box{static_cast<short>(left), static_cast<short>(top), static_cast<short>(right),
                  static_cast<short>(bottom)};
    RegionRecord region;
    miRegionInit(&region, &box, 1);
    PointRecord point{static_cast<short>(sx + left), static_cast<short>(sy + top)};
    if (bitmap)
        cfbCopyImagePlane(drawable, &header.pixmap->header, GXcopy, &region, &point, planeMask);
    else
        cfbDoBitblt(drawable, &header.pixmap->header, GXcopy, &region, &point, planeMask);
    miRegionUninit(&region);
}
