// Generic copies between drawables, plane copies and image transfers,
// built only on the screen's GetSpans, a GC's SetSpans, PolyFillRect,
// PutImage and CopyArea, scratch GCs and depth-1 scratch pixmaps, so any
// framebuffer can fall back on them.
//
// Every size taken from the arguments is computed in size_t; a size that
// cannot be held, or an allocation that fails, ends the operation quietly
// with nothing or only part drawn.
#ifndef QZ_XSERVER_MI_COPY_AND_IMAGE_H
#define QZ_XSERVER_MI_COPY_AND_IMAGE_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "region_records.h"

// Area copy through spans, one clip box of the source at a time (in an
// order that never reads a pixel the copy already wrote). Answers the
// exposure region from miHandleExposures for the caller to destroy, or none.
RegionPtr miCopyArea(DrawablePtr source, DrawablePtr destination, GCPtr gc, int xIn, int yIn, int width, int height,
                     int xOut, int yOut);

// The generic plane copy: the bit plane of the visible source rectangle
// becomes the GC's foreground (set bits) and background (clear bits) at the
// destination, through the GC's function, plane mask and clip. Answers the
// exposure region for the caller to destroy, or none.
RegionPtr miCopyPlane(DrawablePtr source, DrawablePtr destination, GCPtr gc, int srcx, int srcy, int width, int height,
                      int dstx, int dsty, CARD32 bitPlane);

// Bit planeNumber of the drawable's width x height area at (sx, sy)
// (drawable-relative) as a plane bitmap: rows of (width + 31) / 32 units,
// pixel x at bit x % 32 of unit x / 32, the bits past the width 0. Written
// into result when given (the caller sized it), else into a new buffer the
// caller frees with Xfree. None when the buffer must be made and cannot be,
// or when width or height is negative or more than 65535.
[[nodiscard]] CARD32* miGetPlane(DrawablePtr drawable, int planeNumber, int sx, int sy, int width, int height,
                                 CARD32* result);

// Draws the plane bitmap opaquely onto the drawable at (dstx, dsty): the
// GC's foreground where a bit is 1, its background where it is 0, only
// inside sourceRegion (relative to the bitmap without its left offset srcx),
// through the GC's function, plane mask and clip. The bitmap's rows hold
// width + srcx pixels. The GC's colours, fill style, stipple (and its
// reference count) and pattern origin are as before afterwards.
void miOpqStipDrawable(DrawablePtr drawable, GCPtr gc, RegionPtr sourceRegion, CARD32* bitmap, int srcx, int width,
                       int height, int dstx, int dsty);

// Reads the drawable's area at (sx, sy) (drawable-relative) into
// destination: ZPixmap rows of the drawable's depth with the pixels ANDed
// with planeMask, or for the other formats the plane bitmap of the lowest
// plane in planeMask.
void miGetImage(DrawablePtr drawable, int sx, int sy, int width, int height, unsigned int format, CARD32 planeMask,
                char* destination);

// Draws an image at (x, y): XYBitmap opaquely in the GC's colours, XYPixmap
// one bitmap per plane of the GC's depth (highest plane first, planes
// outside the GC's plane mask stepped over), ZPixmap as spans.
void miPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad, int format,
                char* image);

#endif
