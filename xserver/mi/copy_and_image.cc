#include "mi/copy_and_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dix/graphics_contexts.h"
#include "dix/windows.h"
#include "mi/exposures.h"
#include "region/regions.h"
#include "operating_system.h"
#include "pixmap_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

constexpr long kMin16 = -32768;
constexpr long kMax16 = 32767;
// The largest width or height a request can carry.
constexpr long kMaxSide = 65535;

constexpr bool Fits16(long v) {
    return v >= kMin16 && v <= kMax16;
}
short Clamp16(long v) {
    return static_cast<short>(std::clamp(v, kMin16, kMax16));
}
bool IsWindow(DrawablePtr drawable) {
    return drawable->kind == DRAWABLE_WINDOW;
}

// a * b, or false when the product does not fit a size_t.
[[nodiscard]] bool MultiplySize(size_t a, size_t b, size_t* product) {
    return !__builtin_mul_overflow(a, b, product);
}

// Bytes of one plane-bitmap row of width pixels: whole 32-bit units.
size_t PlaneRowBytes(size_t width) {
    return (width + 31) / 32 * 4;
}

// The index of the lowest set bit, or -1 for none.
int LowestPlane(CARD32 mask) {
    return mask ? __builtin_ctz(mask) : -1;
}

// A heap array released on every return.
template <typename T>
class HeapArray {
public:
    explicit HeapArray(size_t count) {
        size_t bytes = 0;
        if (MultiplySize(count, sizeof(T), &bytes)) data_ = static_cast<T*>(Xalloc(bytes ? bytes : 1));
    }
    ~HeapArray() { Xfree(data_); }
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    T* get() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    T* data_ = nullptr;
};

// The first pixel of a span as GetSpans packs it: the low bitsPerPixel
// bits of the first bytes, least significant first.
CARD32 FirstPixel(const unsigned char* bytes, int bitsPerPixel) {
    CARD32 word = 0;
    std::memcpy(&word, bytes, sizeof word);
    if (bitsPerPixel >= 32) return word;
    return word & ((CARD32{1} << bitsPerPixel) - 1);
}

// Drops a GC's stipple without installing another one: the change path
// cannot store "no stipple", and a scratch GC starts with none.
void ReleaseStipple(GCPtr gc) {
    if (!gc->stipple) return;
    (void)gc->screen->DestroyPixmap(gc->stipple);
    gc->stipple = nullptr;
    gc->changeMask |= GCStipple;
    gc->serialNumber |= GC_CHANGE_SERIAL_BIT;
    if (gc->funcs && gc->funcs->ChangeGC) gc->funcs->ChangeGC(gc, GCStipple);
}

// The order in which miCopyArea visits the boxes of the source clip, so a
// copy within one drawable never reads what it already wrote: boxes whose
// destination lies above or left of their source go first.
void OrderBoxes(const BoxRecord* boxes, long count, bool reverseBands, bool reverseWithinBands, long* order) {
    // Bands are runs of boxes with the same top edge.
    long next = 0;
    auto emit = [&](long first, long end) {
        for (long i = first; i < end; i++) order[next++] = reverseWithinBands ? end - 1 - (i - first) : i;
    };
    if (!reverseBands) {
        for (long first = 0; first < count;) {
            long end = first + 1;
            while (end < count && boxes[end].y1 == boxes[first].y1) end++;
            emit(first, end);
            first = end;
        }
    } else {
        for (long end = count; end > 0;) {
            long first = end - 1;
            while (first > 0 && boxes[first - 1].y1 == boxes[end - 1].y1) first--;
            emit(first, end);
            end = first;
        }
    }
}

}  // namespace

CARD32* miGetPlane(DrawablePtr drawable, int planeNumber, int sx, int sy, int width, int height, CARD32* result) {
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) return nullptr;
    const size_t units = (static_cast<size_t>(width) + 31) / 32;
    size_t bytes = 0;
    if (!MultiplySize(units * 4, static_cast<size_t>(height), &bytes)) return nullptr;
    CARD32* out = result;
    if (!out) {
        out = static_cast<CARD32*>(Xalloc(bytes ? bytes : 1));
        if (!out) return nullptr;
    }
    std::memset(out, 0, bytes);
    if (width == 0 || height == 0 || planeNumber < 0 || planeNumber > 31) return out;

    ScreenPtr screen = drawable->screen;
    const long x0 = static_cast<long>(sx) + drawable->x;
    const long y0 = static_cast<long>(sy) + drawable->y;

    if (drawable->bitsPerPixel == 1) {
        if (planeNumber != 0) return out;
        // Span points hold 16-bit coordinates: a row that starts left of
        // them is read from the first whole unit they reach (pixels left of
        // that lie in no drawable).
        long skip = 0;
        if (x0 < kMin16) skip = (kMin16 - x0 + 31) / 32 * 32;
        if (skip >= width || x0 + skip > kMax16) return out;
        for (int r = 0; r < height; r++) {
            const long y = y0 + r;
            if (!Fits16(y)) continue;
            CARD32* row = out + static_cast<size_t>(r) * units;
            PointRecord point{static_cast<short>(x0 + skip), static_cast<short>(y)};
            int spanWidth = static_cast<int>(width - skip);
            screen->GetSpans(drawable, spanWidth, &point, &spanWidth, 1, reinterpret_cast<char*>(row + skip / 32));
            // The plane bitmap holds 0 beyond the width.
            if (width % 32) row[units - 1] &= (CARD32{1} << (width % 32)) - 1;
        }
        return out;
    }

    // Deeper drawables are read one pixel per GetSpans call.
    for (int r = 0; r < height; r++) {
        const long y = y0 + r;
        if (!Fits16(y)) continue;
        CARD32* row = out + static_cast<size_t>(r) * units;
        for (int c = 0; c < width; c++) {
            const long x = x0 + c;
            if (!Fits16(x)) continue;
            // Room for one pixel of any size, padded to the 32-bit unit.
            CARD32 word[2] = {0, 0};
            PointRecord point{static_cast<short>(x), static_cast<short>(y)};
            int one = 1;
            screen->GetSpans(drawable, 1, &point, &one, 1, reinterpret_cast<char*>(word));
            const CARD32 pixel = FirstPixel(reinterpret_cast<const unsigned char*>(word), drawable->bitsPerPixel);
            row[c / 32] |= ((pixel >> planeNumber) & 1) << (c % 32);
        }
    }
    return out;
}

void miOpqStipDrawable(DrawablePtr drawable, GCPtr gc, RegionPtr sourceRegion, CARD32* bitmap, int srcx, int width,
                       int height, int dstx, int dsty) {
    if (!sourceRegion || !bitmap || width <= 0 || height <= 0 || srcx < 0) return;
    // The stipple pixmap's sides must fit a 16-bit box.
    const long pixmapWidth = static_cast<long>(width) + srcx;
    if (pixmapWidth > kMax16 || height > kMax16) return;
    // The filled rectangle, cut to the coordinates a rectangle holds; the
    // stipple origin keeps the bitmap in place however it is cut.
    const long left = std::max<long>(dstx, kMin16), top = std::max<long>(dsty, kMin16);
    const long right = std::min<long>(static_cast<long>(dstx) + width, kMax16 + 1);
    const long bottom = std::min<long>(static_cast<long>(dsty) + height, kMax16 + 1);
    if (left >= right || top >= bottom) return;
    xRectangle rect{static_cast<INT16>(left), static_cast<INT16>(top), static_cast<CARD16>(right - left),
                    static_cast<CARD16>(bottom - top)};

    ScreenPtr screen = drawable->screen;
    PixmapPtr pixmap = screen->CreatePixmap(screen, static_cast<int>(pixmapWidth), height, 1);
    if (!pixmap) return;
    DrawablePtr stipple = &pixmap->header;
    GCPtr scratch = GetScratchGC(1, screen);
    if (!scratch) {
        (void)screen->DestroyPixmap(pixmap);
        return;
    }
    CARD32 zero = 0;
    (void)dixChangeGC(nullptr, scratch, GCBackground, &zero, nullptr);
    ValidateGC(stipple, scratch);
    miClearDrawable(stipple, scratch);

    HeapArray<PointRecord> points(static_cast<size_t>(height));
    HeapArray<int> widths(static_cast<size_t>(height));
    RegionPtr clip = points && widths ? miRegionCreate(nullptr, 1) : nullptr;
    if (clip && !miRegionCopy(clip, sourceRegion)) {
        miRegionDestroy(clip);
        clip = nullptr;
    }
    if (!clip) {
        FreeScratchGC(scratch);
        (void)screen->DestroyPixmap(pixmap);
        return;
    }

    // The bitmap goes into the pixmap only inside the region; outside it
    // the pixmap stays 0 for both fills.
    miTranslateRegion(clip, srcx, 0);
    scratch->funcs->ChangeClip(scratch, CT_REGION, clip, 0);
    scratch->serialNumber |= GC_CHANGE_SERIAL_BIT;
    ValidateGC(stipple, scratch);
    for (int i = 0; i < height; i++) {
        points.get()[i] = PointRecord{0, static_cast<short>(i)};
        widths.get()[i] = static_cast<int>(pixmapWidth);
    }
    scratch->ops->SetSpans(stipple, scratch, reinterpret_cast<char*>(bitmap), points.get(), widths.get(), height, TRUE);

    // The foreground through the set bits.
    const CARD32 oldForeground = gc->foreground, oldBackground = gc->background;
    const CARD32 oldFillStyle = gc->fillStyle;
    const PointRecord oldOrigin = gc->patternOrigin;
    PixmapPtr oldStipple = gc->stipple;
    // Kept alive while the GC holds the temporary stipple instead.
    if (oldStipple) oldStipple->refCount++;
    ChangeGCVal values[6];
    values[0].val = FillStippled;
    values[1].ptr = pixmap;
    values[2].val = static_cast<CARD32>(static_cast<long>(dstx) - srcx);
    values[3].val = static_cast<CARD32>(dsty);
    (void)dixChangeGC(nullptr, gc, GCFillStyle | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin, nullptr, values);
    ValidateGC(drawable, gc);
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);

    // Inverting the pixmap inside the region turns its clear bits (only
    // there) into the stipple of the background.
    CARD32 invert = GXinvert;
    (void)dixChangeGC(nullptr, scratch, GCFunction, &invert, nullptr);
    ValidateGC(stipple, scratch);
    if (RegionPtr exposed =
            scratch->ops->CopyArea(stipple, stipple, scratch, 0, 0, static_cast<int>(pixmapWidth), height, 0, 0))
        miRegionDestroy(exposed);

    // The stipple is given again so the GC takes up its new contents.
    values[0].val = oldBackground;
    values[1].val = oldForeground;
    values[2].ptr = pixmap;
    (void)dixChangeGC(nullptr, gc, GCForeground | GCBackground | GCStipple, nullptr, values);
    ValidateGC(drawable, gc);
    gc->ops->PolyFillRect(drawable, gc, 1, &rect);

    // Everything back as it was, the stipple with its own reference count.
    values[0].val = oldForeground;
    values[1].val = oldBackground;
    values[2].val = oldFillStyle;
    if (oldStipple) {
        values[3].ptr = oldStipple;
        values[4].val = static_cast<CARD32>(oldOrigin.x);
        values[5].val = static_cast<CARD32>(oldOrigin.y);
        (void)dixChangeGC(nullptr, gc,
                          GCForeground | GCBackground | GCFillStyle | GCStipple | GCTileStipXOrigin | GCTileStipYOrigin,
                          nullptr, values);
        // The GC holds its own reference again; the extra one goes.
        (void)screen->DestroyPixmap(oldStipple);
    } else {
        values[3].val = static_cast<CARD32>(oldOrigin.x);
        values[4].val = static_cast<CARD32>(oldOrigin.y);
        (void)dixChangeGC(nullptr, gc,
                          GCForeground | GCBackground | GCFillStyle | GCTileStipXOrigin | GCTileStipYOrigin, nullptr,
                          values);
        ReleaseStipple(gc);
    }
    ValidateGC(drawable, gc);

    scratch->funcs->ChangeClip(scratch, CT_NONE, nullptr, 0);
    FreeScratchGC(scratch);
    (void)screen->DestroyPixmap(pixmap);
}

RegionPtr miCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                      int dstx, int dsty, CARD32 bitPlane) {
    // The source rectangle on the screen, cut to the source drawable.
    const long sx = static_cast<long>(srcx) + source->x, sy = static_cast<long>(srcy) + source->y;
    const long x1 = std::max<long>(sx, source->x), y1 = std::max<long>(sy, source->y);
    const long x2 = std::max(x1, std::min<long>(sx + std::max(width, 0), long{source->x} + source->width));
    const long y2 = std::max(y1, std::min<long>(sy + std::max(height, 0), long{source->y} + source->height));
    BoxRecord box{Clamp16(x1), Clamp16(y1), Clamp16(x2), Clamp16(y2)};

    RegionPtr sourceRegion = miRegionCreate(&box, 1);
    if (sourceRegion && IsWindow(source)) {
        auto* window = reinterpret_cast<WindowPtr>(source);
        if (gc->subwindowMode == IncludeInferiors) {
            RegionPtr visible = NotClippedByChildren(window);
            if (visible) {
                (void)miIntersect(sourceRegion, sourceRegion, visible);
                miRegionDestroy(visible);
            } else {
                miRegionEmpty(sourceRegion);
            }
        } else {
            (void)miIntersect(sourceRegion, sourceRegion, &window->clipList);
        }
    }

    if (sourceRegion && miRegionNotEmpty(sourceRegion) && bitPlane) {
        const BoxRecord extents = sourceRegion->extents;
        miTranslateRegion(sourceRegion, -extents.x1, -extents.y1);
        // The visible part relative to the source.
        const int bx = extents.x1 - source->x, by = extents.y1 - source->y;
        const int bw = extents.x2 - extents.x1, bh = extents.y2 - extents.y1;
        CARD32* bits = miGetPlane(source, LowestPlane(bitPlane), bx, by, bw, bh, nullptr);
        if (bits) {
            miOpqStipDrawable(destination, gc, sourceRegion, bits, 0, bw, bh, bx + dstx - srcx, by + dsty - srcy);
            Xfree(bits);
        }
    }

    RegionPtr result = miHandleExposures(source, destination, gc, srcx, srcy, width, height, dstx, dsty, bitPlane);
    if (sourceRegion) miRegionDestroy(sourceRegion);
    return result;
}

RegionPtr miCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int xIn, int yIn, int width, int height,
                     int xOut, int yOut) {
    if (IsWindow(destination) && !reinterpret_cast<WindowPtr>(destination)->realized) return nullptr;
    const long srcx = static_cast<long>(xIn) + source->x, srcy = static_cast<long>(yIn) + source->y;

    // Where the source can be read, on the screen.
    RegionPtr sourceClip = nullptr;
    bool madeClip = true;
    if (!IsWindow(source)) {
        BoxRecord whole{0, 0, Clamp16(source->width), Clamp16(source->height)};
        sourceClip = miRegionCreate(&whole, 1);
    } else if (gc->subwindowMode == IncludeInferiors) {
        sourceClip = NotClippedByChildren(reinterpret_cast<WindowPtr>(source));
    } else {
        sourceClip = &reinterpret_cast<WindowPtr>(source)->clipList;
        madeClip = false;
    }
    if (!sourceClip) return nullptr;
    const long boxX2 = srcx + std::max(width, 0), boxY2 = srcy + std::max(height, 0);

    long dstx = xOut, dsty = yOut;
    if (gc->translateToDrawable) {
        dstx += destination->x;
        dsty += destination->y;
    }
    // Destination = source - (dx, dy).
    const long dx = srcx - dstx, dy = srcy - dsty;

    const long boxCount = RegionNumRects(sourceClip);
    const BoxRecord* boxes = RegionRects(sourceClip);
    const long rowsMax = std::clamp<long>(boxY2 - srcy, 0, kMaxSide);
    HeapArray<PointRecord> points(static_cast<size_t>(rowsMax));
    HeapArray<int> widths(static_cast<size_t>(rowsMax));
    HeapArray<long> order(static_cast<size_t>(boxCount));
    if (rowsMax > 0 && boxCount > 0 && points && widths && order) {
        // A copy that may overlap itself takes the boxes from the side the
        // destination moves away from.
        const bool mayOverlap = source == destination ||
                                (gc->subwindowMode == IncludeInferiors && IsWindow(source) && IsWindow(destination));
        bool reverseBands = false, reverseWithinBands = false;
        if (mayOverlap) {
            if (dsty <= srcy) {
                reverseWithinBands = dstx > srcx;
            } else {
                reverseBands = true;
                reverseWithinBands = dstx >= srcx;
            }
        }
        OrderBoxes(boxes, boxCount, reverseBands, reverseWithinBands, order.get());

        ScreenPtr screen = source->screen;
        for (long k = 0; k < boxCount; k++) {
            const BoxRecord& clipBox = boxes[order.get()[k]];
            long x1 = std::max<long>(clipBox.x1, srcx), y1 = std::max<long>(clipBox.y1, srcy);
            const long x2 = std::min<long>(clipBox.x2, boxX2);
            long y2 = std::min<long>(clipBox.y2, boxY2);
            // Every destination span point must hold 16-bit coordinates;
            // pixels placed beyond them lie in no drawable.
            x1 = std::max(x1, kMin16 + dx);
            y1 = std::max(y1, kMin16 + dy);
            y2 = std::min(y2, kMax16 + 1 + dy);
            if (x1 >= x2 || y1 >= y2 || x1 - dx > kMax16) continue;
            const int spanWidth = static_cast<int>(x2 - x1);
            const int rows = static_cast<int>(y2 - y1);
            size_t bytes = 0;
            if (!MultiplySize(static_cast<size_t>(PixmapBytePad(spanWidth, source->depth)), static_cast<size_t>(rows),
                              &bytes))
                continue;
            auto* buffer = static_cast<char*>(Xalloc(bytes ? bytes : 1));
            if (!buffer) continue;
            for (int r = 0; r < rows; r++) {
                points.get()[r] = PointRecord{static_cast<short>(x1), static_cast<short>(y1 + r)};
                widths.get()[r] = spanWidth;
            }
            screen->GetSpans(source, spanWidth, points.get(), widths.get(), rows, buffer);
            for (int r = 0; r < rows; r++)
                points.get()[r] = PointRecord{static_cast<short>(x1 - dx), static_cast<short>(y1 + r - dy)};
            gc->ops->SetSpans(destination, gc, buffer, points.get(), widths.get(), rows, TRUE);
            Xfree(buffer);
        }
    }

    RegionPtr result = miHandleExposures(source, destination, gc, xIn, yIn, width, height, xOut, yOut, 0);
    if (madeClip) miRegionDestroy(sourceClip);
    return result;
}

void miGetImage(DrawablePtr drawable, int sx, int sy, int width, int height, unsigned int format, CARD32 planeMask,
                char* destination) {
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return;
    if (format != ZPixmap) {
        // One plane per call; no plane at all reads as a clear bitmap.
        const int plane = planeMask ? LowestPlane(planeMask) : 32;
        (void)miGetPlane(drawable, plane, sx, sy, width, height, reinterpret_cast<CARD32*>(destination));
        return;
    }

    const int depth = drawable->depth;
    if (depth < 1 || depth > MAXDEPTH) return;
    ScreenPtr screen = drawable->screen;
    const std::uint64_t allPlanes = (std::uint64_t{1} << depth) - 1;
    const size_t rowBytes = static_cast<size_t>(PixmapBytePad(width, depth));
    // The depth-1 framebuffer's SetSpans leaves the plane mask to its
    // callers, so a bitmap is either read whole or not at all.
    if (depth == 1 && !(planeMask & 1)) {
        std::memset(destination, 0, rowBytes * static_cast<size_t>(height));
        return;
    }
    GCPtr gc = nullptr;
    PixmapPtr pixmap = nullptr;
    if ((planeMask & allPlanes) != allPlanes) {
        // Each row goes through a cleared pixmap under the plane mask, which
        // leaves the planes outside the mask 0.
        gc = GetScratchGC(static_cast<unsigned>(depth), screen);
        if (gc) pixmap = screen->CreatePixmap(screen, width, 1, depth);
        if (!pixmap) {
            if (gc) FreeScratchGC(gc);
            return;
        }
        ValidateGC(&pixmap->header, gc);
        PointRecord origin{0, 0};
        int spanWidth = width;
        gc->ops->FillSpans(&pixmap->header, gc, 1, &origin, &spanWidth, TRUE);
        CARD32 mask = planeMask;
        (void)dixChangeGC(nullptr, gc, GCPlaneMask, &mask, nullptr);
        ValidateGC(&pixmap->header, gc);
    }

    const long x = static_cast<long>(sx) + drawable->x;
    const long y0 = static_cast<long>(sy) + drawable->y;
    char* row = destination;
    for (int i = 0; i < height; i++, row += rowBytes) {
        const long y = y0 + i;
        // Rows beyond the coordinates of a span point lie in no drawable.
        if (!Fits16(x) || !Fits16(y)) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        PointRecord point{static_cast<short>(x), static_cast<short>(y)};
        int spanWidth = width;
        screen->GetSpans(drawable, width, &point, &spanWidth, 1, row);
        if (pixmap) {
            PointRecord origin{0, 0};
            gc->ops->SetSpans(&pixmap->header, gc, row, &origin, &spanWidth, 1, TRUE);
            screen->GetSpans(&pixmap->header, width, &origin, &spanWidth, 1, row);
        }
    }

    if (pixmap) (void)screen->DestroyPixmap(pixmap);
    if (gc) FreeScratchGC(gc);
}

void miPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad, int format,
                char* image) {
    if (width <= 0 || height <= 0 || leftPad < 0) return;
    switch (format) {
    case XYBitmap: {
        BoxRecord box{0, 0, Clamp16(width), Clamp16(height)};
        RegionPtr region = miRegionCreate(&box, 1);
        if (!region) return;
        miOpqStipDrawable(drawable, gc, region, reinterpret_cast<CARD32*>(image), leftPad, width, height, x, y);
        miRegionDestroy(region);
        return;
    }
    case XYPixmap: {
        // One bitmap per plane of the GC's depth: an image of another depth
        // holds a different number of planes and is not read.
        const int planes = gc->depth;
        if (depth != planes || planes < 1 || planes > MAXDEPTH) return;
        size_t planeBytes = 0, total = 0;
        if (!MultiplySize(PlaneRowBytes(static_cast<size_t>(width) + static_cast<size_t>(leftPad)),
                          static_cast<size_t>(height), &planeBytes) ||
            !MultiplySize(planeBytes, static_cast<size_t>(planes), &total))
            return;
        const CARD32 oldPlaneMask = gc->planeMask, oldForeground = gc->foreground, oldBackground = gc->background;
        // Foreground all ones and background 0: each bitmap then sets and
        // clears exactly the one plane the plane mask lets through.
        CARD32 colours[2] = {0xFFFFFFFFu, 0};
        (void)dixChangeGC(nullptr, gc, GCForeground | GCBackground, colours, nullptr);
        char* plane = image;
        for (int p = planes - 1; p >= 0; p--, plane += planeBytes) {
            const CARD32 bit = CARD32{1} << p;
            if (!(oldPlaneMask & bit)) continue;
            CARD32 mask = bit;
            (void)dixChangeGC(nullptr, gc, GCPlaneMask, &mask, nullptr);
            ValidateGC(drawable, gc);
            gc->ops->PutImage(drawable, gc, 1, x, y, width, height, leftPad, XYBitmap, plane);
        }
        CARD32 restore[3] = {oldPlaneMask, oldForeground, oldBackground};
        (void)dixChangeGC(nullptr, gc, GCPlaneMask | GCForeground | GCBackground, restore, nullptr);
        return;
    }
    case ZPixmap: {
        // The rows are spans of the drawable's own format.
        if (depth != drawable->depth || depth < 1 || depth > MAXDEPTH) return;
        long x0 = x, y0 = y;
        if (gc->translateToDrawable) {
            x0 += drawable->x;
            y0 += drawable->y;
        }
        if (!Fits16(x0)) return;
        // Only the rows whose span points hold 16-bit coordinates are set.
        const long first = std::clamp<long>(kMin16 - y0, 0, height);
        const long end = std::clamp<long>(kMax16 + 1 - y0, first, height);
        if (first >= end) return;
        const int rows = static_cast<int>(end - first);
        HeapArray<PointRecord> points(static_cast<size_t>(rows));
        HeapArray<int> widths(static_cast<size_t>(rows));
        if (!points || !widths) return;
        for (int i = 0; i < rows; i++) {
            points.get()[i] = PointRecord{static_cast<short>(x0), static_cast<short>(y0 + first + i)};
            widths.get()[i] = width;
        }
        const size_t rowBytes = static_cast<size_t>(PixmapBytePad(width, depth));
        char* data = image + rowBytes * static_cast<size_t>(first);
        gc->ops->SetSpans(drawable, gc, data, points.get(), widths.get(), rows, TRUE);
        return;
    }
    default: return;
    }
}
