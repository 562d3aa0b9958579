#include "cfb/cfbglblt8.h"

// FIXME: glyph drawing. Until it exists these draw nothing.
void cfbPolyGlyphBlt8(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr*, pointer) {}

void cfbPolyGlyphRop8(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr*, pointer) {}
