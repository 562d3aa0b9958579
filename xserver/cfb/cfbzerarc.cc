#include "cfb/cfbzerarc.h"

// FIXME: thin arcs. Until they exist these draw nothing.
void cfbZeroPolyArcSS8Copy(DrawablePtr, GCPtr, int, xArc*) {}

void cfbZeroPolyArcSS8Xor(DrawablePtr, GCPtr, int, xArc*) {}

void cfbZeroPolyArcSS8General(DrawablePtr, GCPtr, int, xArc*) {}
