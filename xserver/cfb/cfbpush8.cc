#include "cfb/cfbpush8.h"

// FIXME: pushed pixels. Until they exist this draws nothing.
void cfbPushPixels8(GCPtr, PixmapPtr, DrawablePtr, int, int, int, int) {}
