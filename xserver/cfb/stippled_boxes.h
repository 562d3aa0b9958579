// Stippled box fills of eight-bit drawables, the box fillers the
// rectangle fill hands already clipped boxes to.
#ifndef QZ_XSERVER_CFB_STIPPLED_BOXES_H
#define QZ_XSERVER_CFB_STIPPLED_BOXES_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "region_records.h"

// Boxes are in pixel-memory coordinates and lie inside the drawable's
// pixel memory. These use the GC's rotated 32-pixel-wide stipple.
void cfb8FillRectTransparentStippled32(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);
void cfb8FillRectOpaqueStippled32(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);
// Either stipple style with the GC's own stipple of any width.
void cfb8FillRectStippledUnnatural(DrawablePtr drawable, GCPtr gc, int count, BoxPtr boxes);

#endif
