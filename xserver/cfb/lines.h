// Zero-width solid and dashed lines and segments of eight-bit GCs, clipped
// box by box, and the pixel walks they share with the one-box fast paths
// and the points.
#ifndef QZ_XSERVER_CFB_LINES_H
#define QZ_XSERVER_CFB_LINES_H

#include <cstdint>

#include "cfb/pixel_masks.h"
#include "graphics_context_records.h"
#include "basic_types.h"

// One reduced raster op as the dashed walk receives it: a pixel p becomes
// (p AND andWord) XOR xorWord.
struct CfbReducedRop {
    unsigned char rop;
    CfbBits xorWord;
    CfbBits andWord;
};

// The Polylines and PolySegment operations of GCs with line width 0, fill
// style FillSolid and line style LineSolid (SS) or a dashed style (SD).
// Coordinates are relative to the drawable; sums with its origin are
// 32-bit, and every pixel set lies inside a box of the composite clip.
void cfbLineSS(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void cfbSegmentSS(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);
void cfbLineSD(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);
void cfbSegmentSD(DrawablePtr drawable, GCPtr gc, int count, xSegment* segments);

// The walks, in pixmap coordinates; base is the pixmap's first word and
// stride its row length in 32-bit words. axis 0 walks along x, 1 along y.
// e, e1 and e2 are the Bresenham error term and increments of the line's
// set-up (e = 2m - L - bias bit, e1 = 2m, e2 = 2m - 2L); length pixels are
// set, the first at (x, y). The caller keeps every pixel inside the pixmap.
void cfbBresS(int rop, CfbBits andWord, CfbBits xorWord, CfbBits* base, int stride, int signdx, int signdy, int axis,
              int x, int y, int64_t e, int64_t e1, int64_t e2, int64_t length);
// The dashed walk: pixels of even dashes take rops[0], of odd dashes
// rops[1] when doubleDash is set and are stepped over otherwise. The dash
// state (index into dashes, pixels of that dash used) is left at the pixel
// after the last one.
void cfbBresD(const CfbReducedRop rops[2], int* dashIndex, const unsigned char* dashes, int dashCount, int* dashOffset,
              bool doubleDash, CfbBits* base, int stride, int signdx, int signdy, int axis, int x, int y, int64_t e,
              int64_t e1, int64_t e2, int64_t length);
// length pixels rightward from (x, y), a word at a time.
void cfbHorzS(int rop, CfbBits andWord, CfbBits xorWord, CfbBits* base, int stride, int x, int y, int length);
// length pixels downward from (x, y).
void cfbVertS(int rop, CfbBits andWord, CfbBits xorWord, CfbBits* base, int stride, int x, int y, int length);

#endif
