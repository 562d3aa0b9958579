// Reading spans out of eight-bit drawables (the screen's GetSpans), and
// where a drawable's pixels lie, for every colour-framebuffer routine.
#ifndef QZ_XSERVER_CFB_GET_SPANS_H
#define QZ_XSERVER_CFB_GET_SPANS_H

#include <cstddef>

#include "basic_types.h"
#include "pixmap_records.h"

// The pixmap whose pixels a drawable is drawn in: the pixmap itself, or
// for a window its screen's pixmap (the framebuffer), addressed with the
// window's absolute coordinates.
PixmapPtr cfbDrawablePixmap(DrawablePtr drawable);

// The pixel memory of an eight-bit drawable: byte (x, y) is
// base[y * stride + x]; width and height bound the memory (the pixmap's,
// the screen's for a window). stride is a multiple of 4.
struct CfbPixels {
    unsigned char* base;
    std::ptrdiff_t stride;
    int width;
    int height;
};
CfbPixels cfbDrawablePixels(DrawablePtr drawable);

// Copies the pixels of each span (points in pixel-memory coordinates:
// screen coordinates for a window) into destination. Every span starts on
// a 32-bit word of the buffer and takes (width + 3) / 4 words; the bytes
// of its last word past the span keep what they held. A span is cut at
// the end of the padded row; pixels it names outside the pixel memory
// read as 0. Spans of width 0 or less take no room. A single span of
// width 1 fills its whole word: the pixel in byte 0, zeros above.
// Drawables of 1 bit per pixel go to the one-bit GetSpans. maxWidth is
// not used.
void cfbGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count, char* destination);

#endif
