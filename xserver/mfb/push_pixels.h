// Pushed pixels on depth-1 drawables.
#ifndef QZ_XSERVER_MFB_PUSH_PIXELS_H
#define QZ_XSERVER_MFB_PUSH_PIXELS_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The PushPixels slot of solid-like GCs: the bitmap's set pixels take the
// GC's reduced function. Nothing is drawn when bit 0 of the plane mask is
// clear.
void mfbSolidPP(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);
// The PushPixels slot of the other fills: the bitmap's set pixels become
// spans filled through the GC's FillSpans.
void mfbPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);

#endif
