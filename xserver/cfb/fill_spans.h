// The FillSpans procedures of stippled and tiled eight-bit GCs, and the
// span clipping every span filler starts with.
#ifndef QZ_XSERVER_CFB_FILL_SPANS_H
#define QZ_XSERVER_CFB_FILL_SPANS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// Spans cut to a GC's composite clip. The arrays belong to this unit: a
// buffer kept between calls and grown when a call needs more, valid until
// the next call. count is 0 when nothing is left or when the buffer could
// not grow (then nothing is drawn).
struct CfbClippedSpans {
    DDXPointPtr points;
    int* widths;
    int count;
};
// points are in pixel-memory coordinates; unsorted spans may be reordered
// in the caller's arrays.
CfbClippedSpans cfbClipSpansToGC(GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);

// FillStippled with the GC's rotated 32-pixel-wide stipple: pixels whose
// bit is 1 take the foreground under the raster function and plane mask.
void cfb8Stipple32FS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
// FillOpaqueStippled with the rotated stipple: bit 1 the foreground, bit 0
// the background, both under the raster function and plane mask.
void cfb8OpaqueStipple32FS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
// Either stipple style with the GC's own stipple of any width, placed by
// the pattern origin and the drawable's position.
void cfbUnnaturalStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
// FillTiled with a tile that has no rotated copy.
void cfbUnnaturalTileFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);

#endif
