// Filling spans of depth-1 drawables: the nine FillSpans operations that
// depth-1 GC validation chooses from by fill style and reduced function.
//
// All take (drawable, gc, count, points, widths, sorted) with absolute
// points (screen coordinates for a window), draw nothing when bit 0 of the
// plane mask is clear, clip the spans to the GC's composite clip and draw
// nothing when the clipped-span arrays cannot be had. The points and
// widths may be reordered by the clipping.
#ifndef QZ_XSERVER_MFB_FILL_SPANS_H
#define QZ_XSERVER_MFB_FILL_SPANS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// Solid: set, clear or invert every pixel of the spans.
void mfbWhiteSolidFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void mfbBlackSolidFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void mfbInvertSolidFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
// Stippled with the GC private's rotated 32-wide stipple: set, clear or
// invert the pixels under a stipple one.
void mfbWhiteStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void mfbBlackStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
void mfbInvertStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
// The rotated 32-wide tile (FillTiled, under the GC's alu) or opaque
// stipple (FillOpaqueStippled, under the private's opaque-stipple function).
void mfbTileFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
// The unrotated GC tile or opaque stipple of any size, under the full
// truth table of the function.
void mfbUnnaturalTileFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);
// The unrotated GC stipple of any size under the reduced function.
void mfbUnnaturalStippleFS(DrawablePtr drawable, GCPtr gc, int count, DDXPointPtr points, int* widths, int sorted);

#endif
