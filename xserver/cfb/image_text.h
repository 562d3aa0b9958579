// ImageGlyphBlt of eight-bit GCs with fonts at most 32 pixels wide.
#ifndef QZ_XSERVER_CFB_IMAGE_TEXT_H
#define QZ_XSERVER_CFB_IMAGE_TEXT_H

#include "graphics_context_records.h"
#include "basic_types.h"

void cfbImageGlyphBlt8(DrawablePtr drawable, GCPtr gc, int x, int y, unsigned int count, CharInfoPtr* glyphs,
                       pointer glyphBase);

#endif
