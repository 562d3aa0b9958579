// Bitmaps as regions.
#include "mfb/bitmap_regions.h"

#include <algorithm>

#include "mfb/bit_masks.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

// Builds the region row by row: each row's runs of set pixels become one
// band of boxes, and a row whose runs equal the previous line's extends
// that band instead.
class RegionBuilder {
public:
    // The region must already own a data block, which the methods use untested, and have its x
    // extents preset, because AddBox only widens them.
    explicit RegionBuilder(RegionPtr region) : region_(region) {}

    // Boxes must arrive top to bottom and left to right. False means the array could not grow and
    // the box was not stored.
    [[nodiscard]] bool AddBox(int x1, int y1, int x2, int y2) {
        if (x1 >= x2) return true;
        RegionData* data = region_->data;
        if (data->numRects > 0) {
            const BoxRecord& last = data->rects()[data->numRects - 1];
            if (last.y1 == y1 && last.y2 == y2 && last.x1 <= x1 && last.x2 >= x2) return true;
        }
        if (data->numRects == data->size) {
            if (!miRectAlloc(region_, 1)) return false;
            // Growing may move the block, so the pointer is fetched again.
            data = region_->data;
        }
        data->rects()[data->numRects++] =
            BoxRecord{static_cast<short>(x1), static_cast<short>(y1), static_cast<short>(x2), static_cast<short>(y2)};
        // Only x is tracked here; EndRow still changes y2, so the vertical extents wait until all
        // rows are done.
        region_->extents.x1 = std::min<short>(region_->extents.x1, static_cast<short>(x1));
        region_->extents.x2 = std::max<short>(region_->extents.x2, static_cast<short>(x2));
        return true;
    }

    // Ends a row whose boxes start at index first.
    void EndRow(long first) {
        RegionData* data = region_->data;
        const long count = data->numRects - first;
        BoxRecord* boxes = data->rects();
        // A blank row has count 0 and becomes the comparison line, so a band cannot stretch across
        // a gap: with run [3, 7) on rows 0 and 2 and row 1 empty, row 2 starts a new band.
        if (previous_ >= 0 && count == previousCount_) {
            bool same = true;
            for (long i = 0; i < count && same; ++i)
                same = boxes[previous_ + i].x1 == boxes[first + i].x1 && boxes[previous_ + i].x2 == boxes[first + i].x2;
            if (same) {
                // The row's own boxes are dropped by resetting numRects, and previous_ stays, so
                // the next row is compared with the same band.
                for (long i = 0; i < count; ++i) ++boxes[previous_ + i].y2;
                data->numRects = first;
                return;
            }
        }
        previous_ = first;
        previousCount_ = count;
    }

    long count() const { return region_->data->numRects; }

private:
    RegionPtr region_;
    long previous_ = -1;  // first box of the comparison line
    long previousCount_ = 0;
};

}  // namespace

RegionPtr mfbPixmapToRegion(PixmapPtr pixmap) {
    RegionPtr region = miRegionCreate(nullptr, 1);
    if (!region) return nullptr;
    const int width = pixmap->header.width, height = pixmap->header.height;
    // With width 0 the row loop would still read row[0].
    if (width == 0 || height == 0 || RegionNumRects(region) != 0) return region;

    // Inverted start values, so the first box sets both sides.
    region->extents.x1 = static_cast<short>(width - 1);
    region->extents.x2 = 0;
    RegionBuilder builder(region);
    const auto* base = static_cast<const MfbBits*>(pixmap->data);
    const long stride = pixmap->rowBytes / 4;
    const int wholeWords = width >> MFB_PWSH;

    for (int y = 0; y < height; ++y) {
        const MfbBits* row = base + static_cast<long>(y) * stride;
        const long rowFirst = builder.count();
        // Starting in the state of pixel 0, with runStart 0, lets a solid first word take the
        // quick test below.
        bool inBox = row[0] & 1;
        int runStart = 0;
        bool ok = true;
        // Examines pixels [x0, x0 + n) of word w, opening and closing runs.
        auto scan = [&](MfbBits w, int x0, int n) {
            for (int bit = 0; bit < n && ok; ++bit) {
                const bool set = (w >> bit) & 1;
                if (set && !inBox) {
                    runStart = x0 + bit;
                    inBox = true;
                } else if (!set && inBox) {
                    ok = builder.AddBox(runStart, y, x0 + bit, y + 1);
                    inBox = false;
                }
            }
        };
        for (int i = 0; i < wholeWords && ok; ++i) {
            const MfbBits w = row[i];
            // Words that continue the current state cost one test.
            if (inBox ? w == MFB_ALL_ONES : w == 0) continue;
            // A run may stay open across words: at width 40, words 0xFFFFFFF0 and 0x0F open at 4
            // and close at 36, giving one box [4, 36).
            scan(w, i * MFB_PPW, MFB_PPW);
        }
        // Only the bits inside the width are examined; padding is ignored.
        if (ok && (width & MFB_PIM)) scan(row[wholeWords], wholeWords * MFB_PPW, width & MFB_PIM);
        // A run touching the right edge meets no clear pixel to close it.
        if (ok && inBox) ok = builder.AddBox(runStart, y, width, y + 1);
        if (!ok) {
            miRegionDestroy(region);
            return nullptr;
        }
        builder.EndRow(rowFirst);
    }

    if (builder.count() == 0) {
        // Replaces the inverted start values, which no box has corrected.
        region->extents = BoxRecord{0, 0, 0, 0};
        return region;
    }
    const BoxRecord* boxes = region->data->rects();
    // Bands are stored top down, so the first and last boxes hold the vertical limits. This must
    // precede the free below, as boxes points into that block.
    region->extents.y1 = boxes[0].y1;
    region->extents.y2 = boxes[builder.count() - 1].y2;
    if (builder.count() == 1) {
        // A single box needs no block.
        Xfree(region->data);
        region->data = nullptr;
    }
    return region;
}
