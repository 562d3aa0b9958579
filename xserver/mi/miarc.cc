#include "mi/miarc.h"

// Wide arcs are not drawn yet, so the cache never holds spans and there is
// nothing to free.
// FIXME: free the cached spans once wide arcs are drawn.
int miFreeArcCache(pointer, XID) {
    return 0;
}
