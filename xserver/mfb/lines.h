// Zero-width solid and dashed lines and segments on depth-1 drawables,
// written straight into the drawable's words and clipped box by box; they
// light exactly the pixels of the generic zero-width line rule (same
// octants, bias, error terms and clipping).
#ifndef QZ_XSERVER_MFB_LINES_H
#define QZ_XSERVER_MFB_LINES_H

#include <cstdint>

#include "graphics_context_records.h"
#include "mfb/bit_masks.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The Polylines and PolySegment slots of zero-width solid-filled GCs:
// solid (SS) and dashed (SD) lines under the GC's reduced function through
// the composite clip. Polylines leave each segment's end to the next one
// and light the last point by the cap rule; the dash pattern of
// mfbLineSD runs on across vertices, that of mfbSegmentSD starts anew on
// every segment. Nothing is drawn when bit 0 of the plane mask is clear.
void mfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void mfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void mfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void mfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

// The workers. base is the word of pixel (0, 0), stride the words per row;
// the pixels they are asked to light lie inside the drawable.
// Lights len pixels from (x1, y1) by the Bresenham walk (axis 0 x-major,
// 1 y-major; e the error at the first pixel) under reduced rop.
void mfbBresS(int rop, MfbBits* base, long stride, int signdx, int signdy, int axis, int x1, int y1, int64_t e,
              int64_t e1, int64_t e2, int64_t len);
// As mfbBresS, the rop following the dash pattern: foreground rop on even
// dashes, background rop (double dash) or nothing on odd ones. The dash
// position (*index, *offset) moves on by len.
void mfbBresD(int fgRop, int bgRop, int* index, const unsigned char* dashes, int dashCount, int* offset,
              bool doubleDash, MfbBits* base, long stride, int signdx, int signdy, int axis, int x1, int y1, int64_t e,
              int64_t e1, int64_t e2, int64_t len);
// A horizontal run of len pixels from x1 (a negative len: the |len| pixels
// ending at x1), and a vertical run downward (upward for a negative len).
void mfbHorzS(int rop, MfbBits* base, long stride, int x1, int y1, int len);
void mfbVertS(int rop, MfbBits* base, long stride, int x1, int y1, int len);

#endif
