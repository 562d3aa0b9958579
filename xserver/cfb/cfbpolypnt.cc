#include "cfb/cfbpolypnt.h"

// FIXME: points. Until they exist PolyPoint draws nothing.
void cfbPolyPoint(DrawablePtr, GCPtr, int, int, DDXPointPtr) {}
