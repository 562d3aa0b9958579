// Cursors: the root cursor made from the cursor font.
#ifndef QZ_XSERVER_DIX_DX_CURS_H
#define QZ_XSERVER_DIX_DX_CURS_H

#include "cursorstr.h"

// The cursor of glyph (with glyph + 1 as its mask) of the named font, or
// null when it cannot be made.
[[nodiscard]] CursorPtr CreateRootCursor(const char* fontName, unsigned glyph);

#endif
