// Images out of eight-bit drawables: the screen's GetImage.
#ifndef QZ_XSERVER_CFB_CFBIMAGE_H
#define QZ_XSERVER_CFB_CFBIMAGE_H

#include "misc.h"
#include "pixmapstr.h"

// Writes the rectangle at (x, y) of the drawable (drawable-relative) into
// destination as height rows of ZPixmap pixels, each row padded to 32 bits,
// every pixel ANDed with the plane mask. Pixels outside the drawable's
// pixel data read as 0.
void cfbGetImage(DrawablePtr drawable, int x, int y, int width, int height, unsigned int format, CARD32 planeMask,
                 char* destination);

#endif
