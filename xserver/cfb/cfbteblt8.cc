#include "cfb/cfbteblt8.h"

// FIXME: terminal-font image text. Until it exists this draws nothing.
void cfbTEGlyphBlt8(DrawablePtr, GCPtr, int, int, unsigned int, CharInfoPtr*, pointer) {}
