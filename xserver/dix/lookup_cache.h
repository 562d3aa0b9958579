// The client's one-entry cache of the last drawable and GC its requests
// named (the LookupCache record of the client). Every lookup that goes
// through the cache and every flush of it is here; no other unit touches
// the record's fields.
#ifndef QZ_XSERVER_DIX_LOOKUP_CACHE_H
#define QZ_XSERVER_DIX_LOOKUP_CACHE_H

#include "core_services.h"

// A client just set up, or carried into a new generation: an ordinary
// client's drawable is the first root window (none before the root
// exists), the server's own client caches nothing; no GC is cached.
void ResetLookupCache(ClientPtr client);

// Whether the cache's drawable entry is under id; *cached is then the
// cached drawable.
[[nodiscard]] bool CacheHoldsDrawable(ClientPtr client, XID id, DrawablePtr* cached);

// Both entries, when the cache holds a GC under gcId (not 0) and a
// drawable under drawableId: the drawable and GC of a drawing request
// that follows one on the same pair.
[[nodiscard]] bool CachedDrawableAndGC(ClientPtr client, XID drawableId, XID gcId, DrawablePtr* drawable, GCPtr* gc);

// The client's cached GC when the id matches, else the GC resource, or null.
[[nodiscard]] GCPtr LookupGC(ClientPtr client, XID id);

// A window found by id becomes the cached drawable, and the cached GC is
// dropped with the drawable it was paired with.
void CacheDrawable(ClientPtr client, DrawablePtr drawable, XID id);
// The drawable and GC of a drawing request become the cached pair.
void CacheDrawableAndGC(ClientPtr client, DrawablePtr drawable, XID drawableId, GCPtr gc, XID gcId);

// The resource id is gone from the client's own table: a cached drawable
// under it moves to the first root window.
void ForgetCachedDrawable(ClientPtr client, XID id);

// FlushClientCaches (core_services.h), the flush of every client's cache when a
// resource of a cached class is freed or changes value, is defined here too.

#endif
