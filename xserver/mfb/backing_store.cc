// Saving and restoring window areas of a depth-1 screen.
#include "mfb/backing_store.h"

#include "mfb/bit_masks.h"
#include "mfb/copy_area.h"
#include "operating_system.h"

namespace {

// Copies the region's boxes from the points at (box corner + offset).
void CopyRegion(DrawablePtr source, DrawablePtr destination, RegionPtr region, int dx, int dy) {
    const long count = RegionNumRects(region);
    // An empty region ends here, before anything is allocated.
    if (count <= 0) return;
    auto* points = static_cast<PointRecord*>(Xalloc(static_cast<std::size_t>(count) * sizeof(PointRecord)));
    // If the allocation fails, nothing is copied and the callers are not told.
    if (!points) return;
    const BoxRecord* boxes = RegionRects(region);
    // Boxes are in destination coordinates, and each gets its source point at the same index: x1 =
    // 30 with dx = 100 reads from x = 130.
    for (long i = 0; i < count; ++i)
        points[i] = PointRecord{static_cast<short>(boxes[i].x1 + dx), static_cast<short>(boxes[i].y1 + dy)};
    (void)mfbDoBitblt(source, destination, GXcopy, region, points);
    Xfree(points);
}

}  // namespace

void mfbSaveAreas(PixmapPtr pixmap, RegionPtr region, int xOrigin, int yOrigin, WindowPtr) {
    PixmapPtr screenPixmap = mfbScreenPixmap(pixmap->header.screen);
    CopyRegion(&screenPixmap->header, &pixmap->header, region, xOrigin, yOrigin);
}

void mfbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int xOrigin, int yOrigin, WindowPtr) {
    PixmapPtr screenPixmap = mfbScreenPixmap(pixmap->header.screen);
    // The region is in screen coordinates here, so the origin is negated to reach the pixmap: with
    // xOrigin 100, a box at x1 = 130 reads from x = 30.
    CopyRegion(&pixmap->header, &screenPixmap->header, region, -xOrigin, -yOrigin);
}

const BackingStoreFuncs mfbBSFuncRec = {
    .SaveAreas = mfbSaveAreas,
    .RestoreAreas = mfbRestoreAreas,
    .SetClipmaskRgn = nullptr,
    .GetImagePixmap = nullptr,
    .GetSpansPixmap = nullptr,
};
