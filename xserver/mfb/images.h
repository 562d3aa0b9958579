// Images in and out of depth-1 drawables.
#ifndef QZ_XSERVER_MFB_IMAGES_H
#define QZ_XSERVER_MFB_IMAGES_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// The PutImage slot of depth-1 GCs. data holds height rows of
// width + leftPad pixels, each row padded to 32 bits; the image's pixels
// start at leftPad. XYBitmap images paint the GC's foreground and
// background through CopyPlane; the other formats copy through CopyArea.
// Nothing is drawn when bit 0 of the plane mask is clear, for an empty
// image, or when no scratch pixmap header can be had.
void mfbPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                 int format, char* data);

// The GetImage procedure of depth-1 drawables: writes the rectangle at
// (x, y) (drawable-relative) into destination as height rows of
// ((width + 31) >> 5) 32-bit words. The format does not matter at depth 1.
// With bit 0 of the plane mask clear the rows are all zero; pixels outside
// the drawable's pixel data read as zero.
void mfbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                 char* destination);

#endif
