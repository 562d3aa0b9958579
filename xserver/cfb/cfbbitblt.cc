#include "cfb/cfbbitblt.h"

// FIXME: the plane copies between depths 1 and 8. Until they exist a plane
// copy draws nothing and reports no exposure.
RegionPtr cfbCopyPlane(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int, CARD32) {
    return nullptr;
}
