// SHAPE: non-rectangular window bounding and clip shapes.
#ifndef QZ_XSERVER_EXT_EXTSHAPE_H
#define QZ_XSERVER_EXT_EXTSHAPE_H

#include "misc.h"

// Registers the extension SHAPE, once per server generation.
void ShapeExtensionInit();

#endif
