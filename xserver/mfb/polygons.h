// Solid convex polygons on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_POLYGONS_H
#define QZ_XSERVER_MFB_POLYGONS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The FillPolygon slots of solid-like GCs by reduced function: set, clear
// or invert the polygon's pixels. Nothing is drawn when bit 0 of the plane
// mask is clear.
void mfbFillPolyWhite(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
void mfbFillPolyBlack(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
void mfbFillPolyInvert(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);

#endif
