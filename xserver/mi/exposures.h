// Exposures and window painting: repaint newly visible window areas and
// send Expose, GraphicsExpose and NoExpose; paint window backgrounds and
// borders through a per-screen cached GC.
#ifndef QZ_MI_MIEXPOSE_H
#define QZ_MI_MIEXPOSE_H

#include "basic_types.h"
#include "graphics_context_records.h"
#include "screen_records.h"
#include "window_records.h"

// An exposure region of more rectangles than this is replaced by its
// bounding box (Expose on windows, GraphicsExpose on window destinations).
constexpr long RECTLIMIT = 25;

// The screen's WindowExposures. Paints region (absolute, or none) with the
// window's background after backing store restored what it holds, and
// sends Expose for it united with otherExposed (absolute, or none). A
// given region is left empty; otherExposed stays the caller's.
void miWindowExposures(WindowPtr window, RegionPtr region, RegionPtr otherExposed);

// One Expose per rectangle of region (absolute coordinates made relative
// by subtracting dx, dy), counts descending to 0, delivered in one batch.
// A region too large for one batch is sent as its bounding box.
void miSendExposures(WindowPtr window, RegionPtr region, int dx, int dy);

// After a copy from source to destination: the destination areas (relative
// to the destination) the source could not supply, painted with a window
// destination's background. Returns a new region for the caller to
// destroy when the GC has graphics exposures on, else none.
[[nodiscard]] RegionPtr miHandleExposures(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy,
                                          int width, int height, int dstx, int dsty, unsigned long plane);

// The screen's SendGraphicsExpose: one GraphicsExpose per rectangle of a
// non-empty region, else one NoExpose, written to the client.
void miSendGraphicsExpose(ClientPtr client, RegionPtr region, XID drawable, int major, int minor);

// Fills region (absolute) of the window with its background (what 0) or
// border (what 1) through a GC.
void miPaintWindow(WindowPtr window, RegionPtr region, int what);

// Delete procedure of the cached painting GCs: forgets the screen's cached
// GC and frees it. The result is not used.
int tossGC(pointer value, XID id);

// Fills the whole drawable with the GC's background.
void miClearDrawable(DrawablePtr drawable, GCPtr gc);

#endif
