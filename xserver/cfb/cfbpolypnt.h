// Points of eight-bit GCs.
#ifndef QZ_XSERVER_CFB_CFBPOLYPNT_H
#define QZ_XSERVER_CFB_CFBPOLYPNT_H

#include "gcstruct.h"
#include "misc.h"

// The point procedure takes a mode and a list of count points.
void cfbPolyPoint(DrawablePtr drawable, GCPtr gc, int mode, int count, DDXPointPtr points);

#endif
