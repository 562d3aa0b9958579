// ImageGlyphBlt of eight-bit GCs with fonts at most 32 pixels wide.
#ifndef QZ_XSERVER_CFB_CFBIGBLT8_H
#define QZ_XSERVER_CFB_CFBIGBLT8_H

#include "gcstruct.h"
#include "misc.h"

void cfbImageGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                       pointer glyphBase);

#endif
