// Reading spans out of eight-bit drawables: the screen's GetSpans.
#ifndef QZ_XSERVER_CFB_CFBGETSP_H
#define QZ_XSERVER_CFB_CFBGETSP_H

#include "misc.h"
#include "pixmapstr.h"

// Copies each span's pixels (absolute points: screen coordinates for a
// window) into destination; each span starts on a fresh 32-bit word and
// takes its width rounded up to whole words. Pixels outside the drawable's
// pixel data read as 0. maxWidth is not used.
void cfbGetSpans(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                 char* destination);

// The pixmap whose pixels a drawable is drawn in: the pixmap itself, or
// for a window its screen's pixmap.
PixmapPtr cfbDrawablePixmap(DrawablePtr drawable);

#endif
