// Backing-store copies of the eight-bit screen.
#include "cfb/cfbbstore.h"

#include <cstddef>
#include <cstdint>

#include "cfb/cfbblt.h"
#include "cfb/cfbgetsp.h"
#include "os.h"

namespace {

// Copies the region's boxes from source to destination, each box from its
// own top-left corner moved by (dx, dy) in the source. The source points
// live only for the call; nothing is copied when they cannot be had.
void CopyBoxes(DrawablePtr source, DrawablePtr destination, RegionPtr region, int dx, int dy) {
    const long count = RegionNumRects(region);
    if (count <= 0 || static_cast<unsigned long>(count) > SIZE_MAX / sizeof(PointRecord)) return;
    auto* points = static_cast<PointRecord*>(Xalloc(static_cast<std::size_t>(count) * sizeof(PointRecord)));
    if (!points) return;
    const BoxRecord* boxes = RegionRects(region);
    for (long i = 0; i < count; ++i)
        points[i] = PointRecord{static_cast<short>(boxes[i].x1 + dx), static_cast<short>(boxes[i].y1 + dy)};
    cfbDoBitbltCopy(source, destination, GXcopy, region, points, ~0ul);
    Xfree(points);
}

}  // namespace

void cfbSaveAreas(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window) {
    CopyBoxes(&cfbDrawablePixmap(&window->header)->header, &pixmap->header, region, x, y);
}

void cfbRestoreAreas(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window) {
    CopyBoxes(&pixmap->header, &cfbDrawablePixmap(&window->header)->header, region, -x, -y);
}

const BackingStoreFuncs cfbBSFuncRec = {
    .SaveAreas = cfbSaveAreas,
    .RestoreAreas = cfbRestoreAreas,
    .SetClipmaskRgn = nullptr,
    .GetImagePixmap = nullptr,
    .GetSpansPixmap = nullptr,
};
