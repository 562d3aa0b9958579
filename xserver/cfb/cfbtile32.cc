#include "cfb/cfbtile32.h"

// FIXME: the tiled span fills. Until they exist tiled spans draw nothing.
void cfbTile32FSCopy(DrawablePtr, GCPtr, int, DDXPointPtr, int*, int) {}

void cfbTile32FSGeneral(DrawablePtr, GCPtr, int, DDXPointPtr, int*, int) {}
