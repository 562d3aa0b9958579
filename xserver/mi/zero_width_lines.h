// Zero-width polylines drawn as spans, through the GC's FillSpans, with the
// screen's zero-line bias deciding Bresenham ties; and zero-width dashed
// polylines, drawn as dashed lines of width 1.
#ifndef QZ_MI_MIZERLINE_H
#define QZ_MI_MIZERLINE_H

#include "misc.h"
#include "pixmapstr.h"

// The screen's zero-line bias word: bit n set makes lines of octant code n
// take the axial step at an exact tie. 0 when the screen has none.
unsigned int miGetZeroLineBias(ScreenPtr screen);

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
