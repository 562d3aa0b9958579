#include "cfb/cfbigblt8.h"

// FIXME: image text. Until it exists this draws nothing.
void cfbImageGlyphBlt8(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr*, pointer) {}
