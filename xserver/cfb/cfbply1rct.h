// Solid polygon fills of eight-bit GCs clipped to a single box.
#ifndef QZ_XSERVER_CFB_CFBPLY1RCT_H
#define QZ_XSERVER_CFB_CFBPLY1RCT_H

#include "gcstruct.h"
#include "misc.h"

void cfbFillPoly1RectCopy(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);
void cfbFillPoly1RectGeneral(DrawablePtr drawable, GCPtr gc, int shape, int mode, int count, DDXPointPtr points);

#endif
