// Zero-width polylines drawn as spans, through the GC's FillSpans, with the
// screen's zero-line bias deciding Bresenham ties; and zero-width dashed
// polylines, drawn as dashed lines of width 1.
#ifndef QZ_MI_MIZERLINE_H
#define QZ_MI_MIZERLINE_H

#include <cstdint>

#include "mi/zero_width_clipping.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The screen's zero-line bias word: bit n set makes lines of octant code n
// take the axial step at an exact tie. 0 when the screen has none.
unsigned int miGetZeroLineBias(ScreenPtr screen);

// The Bresenham terms of a zero-width line whose extents are adx = |dx| and
// ady = |dy|, in the octant of code `octant`: e1 is added to the error on a
// step along the major axis alone, e2 on a step along both axes, e is the
// starting error (less the octant's tie bit of the screen's bias word) and
// length the number of steps along the major axis.
struct MiBresenhamTerms {
    int64_t e1, e2, e, length;
};
constexpr MiBresenhamTerms miBresenhamTerms(int64_t adx, int64_t ady, int octant, unsigned int bias) {
    const int b = miOctantBias(bias, octant);
    MiBresenhamTerms t{};
    if ((octant & YMAJOR) == 0) {
        t.e1 = 2 * ady;
        t.e2 = t.e1 - 2 * adx;
        t.e = t.e1 - adx - b;
        t.length = adx;
    } else {
        t.e1 = 2 * adx;
        t.e2 = t.e1 - 2 * ady;
        t.e = t.e1 - ady - b;
        t.length = ady;
    }
    return t;
}

// The Polylines operation for zero-width lines. mode CoordModeOrigin gives
// every point relative to the drawable, CoordModePrevious every point after
// the first relative to the one before (sums are 32-bit wide). Each segment
// lights its pixels from its start up to, not including, its end; the end of
// the last segment is lit too unless the cap style is CapNotLast or the
// polyline is closed (last point equal to the first, with more than two
// points), so a closed polyline lights its closing pixel once.
void miZeroLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points);

// Zero-width dashed polylines: the GC's line width is 1 while miWideDash
// draws them, and 0 again afterwards.
void miZeroDashLine(DrawablePtr drawable, GCPtr gc, int mode, int npt, DDXPointPtr points);

#endif
