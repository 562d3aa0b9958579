// ImageGlyphBlt of eight-bit GCs with terminal fonts.
#ifndef QZ_XSERVER_CFB_CFBTEBLT8_H
#define QZ_XSERVER_CFB_CFBTEBLT8_H

#include "gcstruct.h"
#include "misc.h"

void cfbTEGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                    pointer glyphBase);

#endif
