// Stippled span fills of eight-bit drawables.
#include "cfb/fill_spans.h"

#include <cstring>

#include "cfb/stipple_tables.h"
#include "cfb/privates.h"
#include "cfb/get_spans.h"
#include "cfb/tile_fills.h"
#include "mfb/bit_masks.h"
#include "region/regions.h"
#include "operating_system.h"

namespace {

// The clipped spans of the last call, kept so that a span fill does not
// allocate on every call.
struct SpanScratch {
    DDXPointPtr points = nullptr;
    int* widths = nullptr;
    // Number of elements both arrays can hold. It is raised only after both have grown, so it
    // never overstates either one.
    size_t capacity = 0;
};
SpanScratch scratch;

// Makes room for count spans in both arrays, and leaves the scratch usable at its old capacity
// when it answers false.
bool Reserve(size_t count) {
    if (count <= scratch.capacity) return true;
    // Checked before the multiplications below, which could otherwise wrap and ask for too small a
    // block.
    if (count > SIZE_MAX / sizeof(PointRecord) || count > SIZE_MAX / sizeof(int)) return false;
    auto* points = static_cast<DDXPointPtr>(Xrealloc(scratch.points, count * sizeof(PointRecord)));
    if (!points) return false;
    // Stored before the widths are grown, because Xrealloc may have released the old block. If the
    // second call then fails, points is merely larger than capacity says.
    scratch.points = points;
    auto* widths = static_cast<int*>(Xrealloc(scratch.widths, count * sizeof(int)));
    if (!widths) return false;
    scratch.widths = widths;
    scratch.capacity = count;
    return true;
}

// r must be 0 to 31. Zero is handled apart because a shift by 32 is undefined for a 32-bit value.
inline CfbBits RotateRight(CfbBits bits, int r) {
    return r ? (bits >> r) | (bits << (32 - r)) : bits;
}

// Draws the clipped spans with the rotated pattern under the current
// tables.
void StippleSpans32(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    PixmapPtr pattern = cfbGetGCPrivate(gc)->mi.rotatedPattern;
    // A height of 0 must stop here, since the row lookup below takes y modulo the height.
    if (!pattern || pattern->header.height == 0) return;
    const CfbClippedSpans spans = cfbClipSpansToGC(gc, count, points, widths, sorted);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const auto* bits = static_cast<const unsigned char*>(pattern->data);
    const int height = pattern->header.height;
    for (int i = 0; i < spans.count; ++i) {
        const int x = spans.points[i].x, y = spans.points[i].y;
        CfbBits row;
        // The floor modulus keeps the row in 0 to height - 1 even for a negative y.
        std::memcpy(&row, bits + static_cast<std::ptrdiff_t>(mfbFloorMod(y, height)) * pattern->rowBytes, sizeof row);
        // x & 28 is the column, modulo 32, of the first pixel in x's four-pixel word. For x = 45
        // it is 12 (column 44), so pattern bit 12 moves to bit 0 and lines up with that word.
        cfb8StippleRun32(pixels.base + y * pixels.stride, x, spans.widths[i], RotateRight(row, x & 28));
    }
}

}  // namespace

CfbClippedSpans cfbClipSpansToGC(GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    CfbClippedSpans result{nullptr, nullptr, 0};
    RegionPtr clip = cfbGetGCPrivate(gc)->mi.compositeClip;
    if (count <= 0 || !clip) return result;
    size_t room = 0;
    if (!miClipSpansRoom(clip, static_cast<size_t>(count), &room) || room == 0) return result;
    if (!Reserve(room)) return result;
    result.points = scratch.points;
    result.widths = scratch.widths;
    // The clipped spans go to the scratch arrays, which were sized by room beforehand.
    result.count = miClipSpans(clip, points, widths, count, scratch.points, scratch.widths, sorted);
    return result;
}

void cfb8Stipple32FS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    // Sets the tables that StippleSpans32 draws with, so it has to come first.
    cfb8CheckStipple(gc->alu, gc->foreground, gc->planeMask);
    StippleSpans32(drawable, gc, count, points, widths, sorted);
}

void cfb8OpaqueStipple32FS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    cfb8CheckOpaqueStipple(gc->alu, gc->foreground, gc->background, gc->planeMask);
    StippleSpans32(drawable, gc, count, points, widths, sorted);
}

void cfbUnnaturalStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    PixmapPtr stipple = cfb8PrepareStipple(gc);
    if (!stipple) return;
    const CfbClippedSpans spans = cfbClipSpansToGC(gc, count, points, widths, sorted);
    const CfbPixels pixels = cfbDrawablePixels(drawable);
    const int stippleWidth = stipple->header.width;
    const int stippleHeight = stipple->header.height;
    // The stipple's column 0 and row 0 lie at the drawable's position plus
    // the pattern origin; both offsets are taken into the stipple first.
    const long xrot = drawable->x + mfbFloorMod(gc->patternOrigin.x, stippleWidth);
    // The spans are already in pixel-memory coordinates, so the drawable's position enters only
    // here, in the stipple's phase.
    const long yrot = drawable->y + mfbFloorMod(gc->patternOrigin.y, stippleHeight);
    const auto* bits = static_cast<const unsigned char*>(stipple->data);
    for (int i = 0; i < spans.count; ++i) {
        const int x = spans.points[i].x, y = spans.points[i].y;
        // The stipple column under the first pixel of x's word, not under x itself. With xrot 5
        // and width 10, x = 13 gives 12 - 5 = 7, and x = 2 gives 0 - 5 = -5, which wraps to 5.
        const int column = mfbFloorMod((x & ~CFB_PIM) - xrot, stippleWidth);
        const int row = mfbFloorMod(y - yrot, stippleHeight);
        cfb8StippleRunAnyWidth(pixels.base + y * pixels.stride, x, spans.widths[i],
                               bits + static_cast<std::ptrdiff_t>(row) * stipple->rowBytes, stippleWidth, column);
    }
}

// Tiles of any width: the odd-width and whole-word walks of the tile fills.
void cfbUnnaturalTileFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted) {
    cfbUnnaturalTileSpans(drawable, gc, count, points, widths, sorted);
}
