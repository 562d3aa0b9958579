// Pushed pixels: the GC's fill through the set bits of a depth-1 bitmap.
#ifndef QZ_XSERVER_MI_PUSH_PIXELS_H
#define QZ_XSERVER_MI_PUSH_PIXELS_H

#include "graphics_context_records.h"

// Spans handed to FillSpans at once.
constexpr int kPushPixelsBatch = 128;

// The GCOps PushPixels slot: fills every run of 1 bits of the bitmap's top
// left width x height area, placed with its top-left pixel at (x, y) in
// the coordinates the GC's FillSpans takes; 0 bits leave the drawable as
// it was. Runs go to FillSpans in sorted batches of 128.
void miPushPixels(GCPtr gc, PixmapPtr bitmap, DrawablePtr drawable, int width, int height, int x, int y);

#endif
