#include "cfb/cfbfillarc.h"

// FIXME: filled arcs. Until they exist these draw nothing.
void cfbPolyFillArcSolidCopy(DrawablePtr, GCPtr, int, xArc*) {}

void cfbPolyFillArcSolidGeneral(DrawablePtr, GCPtr, int, xArc*) {}
