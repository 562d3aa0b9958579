// Images into and out of eight-bit drawables: the PutImage of eight-bit
// GCs and the screen's GetImage.
#ifndef QZ_XSERVER_CFB_IMAGES_H
#define QZ_XSERVER_CFB_IMAGES_H

#include "graphics_context_records.h"
#include "basic_types.h"
#include "pixmap_records.h"

// Draws an image at (x, y) (drawable-relative) through the GC. data holds
// height rows of width + leftPad pixels in the format's layout (ZPixmap:
// rows padded to 32 bits; XYBitmap: one bitmap; XYPixmap: one bitmap per
// plane of the GC's depth, the most significant first); the image starts
// at leftPad. XYBitmap paints the foreground on 1 bits and the background
// on 0 bits; XYPixmap draws each plane of the GC's plane mask with its own
// bitmap and leaves plane mask, foreground and background as they were
// (marked changed for the next validation). The caller has checked the
// data's length and that depth is the GC's (1 for XYBitmap). Nothing is
// drawn for an empty image, one whose rows could not be held in a 16-bit
// box, or when no scratch pixmap header can be had.
void cfbPutImage(DrawablePtr drawable, GCPtr gc, int depth, int x, int y, int width, int height, int leftPad,
                 int format, char* data);

// Writes the rectangle at (x, y) (drawable-relative) of the drawable into
// destination: ZPixmap as rows of ((width + 3) / 4) * 4 bytes, every pixel
// ANDed with the low byte of planeMask; XYPixmap as one bitmap (rows of
// ((width + 31) / 32) * 4 bytes) of the plane named by planeMask's lowest
// set bit. A window is read as the framebuffer holds it, covering windows
// included. The bytes past each row's pixels are 0, and so is every pixel
// the rectangle names outside the drawable's pixel memory. Drawables of 1
// bit per pixel go to the one-bit GetImage.
void cfbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                 char* destination);

#endif
