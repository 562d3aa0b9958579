// Wide arcs: the per-generation cache of arc spans, kept as a resource of
// the server's own client so that it is freed with the other resources.
#ifndef QZ_XSERVER_MI_MIARC_H
#define QZ_XSERVER_MI_MIARC_H

#include "misc.h"

// Delete procedure of the arc-cache resource type: frees the spans of every
// cache entry and resets the cache's use stamp.
int miFreeArcCache(pointer value, XID id);

#endif
