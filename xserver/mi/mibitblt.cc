#include "mi/mibitblt.h"

// FIXME: the generic plane copy through spans. Until it exists no
// framebuffer hands it a copy (this server's drawables never pair depths
// the framebuffers do not copy themselves), so it draws nothing and
// reports no exposure.
RegionPtr miCopyPlane(DrawablePtr, DrawablePtr, GCPtr, int, int, int, int, int, int, CARD32) {
    return nullptr;
}
