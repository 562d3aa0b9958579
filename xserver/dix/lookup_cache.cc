/*
 * Remembers, per client, the drawable and GC last stored for it, so that a request naming the same
 * ids again can skip the resource table. The store functions replace the whole record, the lookups
 * only read it, and the forget and flush functions reset entries whose id matches. A reset
 * drawable entry falls back to screen 0's root window, while a reset GC entry becomes null with id
 * 0.
 */
#include "dix/lookup_cache.h"

#include "dix/resources.h"
#include "pixmap_records.h"
#include "resource_records.h"
#include "screen_records.h"
#include "window_records.h"

namespace {

// The drawable header of screen 0's root window, or null before it exists.
DrawablePtr RootDrawableOfScreen0() {
    // Both tests are needed: the table is null between generations, and its slots stay null until
    // the root windows are made.
    if (!WindowTable || !WindowTable[0]) return nullptr;
    return &WindowTable[0]->header;
}

// Points the drawable entry at the first root window.
void CacheRoot(LookupCache& cache) {
    cache.drawable = RootDrawableOfScreen0();
    cache.drawableId = cache.drawable ? cache.drawable->id : 0;
}

}  // namespace

void ResetLookupCache(ClientPtr client) {
    LookupCache& cache = client->lookupCache;
    if (client->index == 0) {
        cache.drawable = nullptr;
        cache.drawableId = 0;
    } else {
        CacheRoot(cache);
    }
    cache.gc = nullptr;
    cache.gcId = 0;
}

bool CacheHoldsDrawable(ClientPtr client, XID id, DrawablePtr* cached) {
    const LookupCache& cache = client->lookupCache;
    if (cache.drawableId != id) return false;
    *cached = cache.drawable;
    return true;
}

bool CachedDrawableAndGC(ClientPtr client, XID drawableId, XID gcId, DrawablePtr* drawable, GCPtr* gc) {
    const LookupCache& cache = client->lookupCache;
    // An empty GC entry has id 0, so 0 is refused before the ids are compared.
    if (gcId == 0 || !cache.gc || !cache.drawable || gcId != cache.gcId || drawableId != cache.drawableId) {
        return false;
    }
    *drawable = cache.drawable;
    *gc = cache.gc;
    return true;
}

GCPtr LookupGC(ClientPtr client, XID id) {
    const LookupCache& cache = client->lookupCache;
    // A miss leaves the cache as it was; only CacheDrawableAndGC stores a GC.
    if (cache.gc && cache.gcId == id) return cache.gc;
    return static_cast<GCPtr>(LookupIDByType(id, ResourceTypeGC));
}

void CacheDrawable(ClientPtr client, DrawablePtr drawable, XID id) {
    client->lookupCache = LookupCache{drawable, id, nullptr, 0};
}

void CacheDrawableAndGC(ClientPtr client, DrawablePtr drawable, XID drawableId, GCPtr gc, XID gcId) {
    client->lookupCache = LookupCache{drawable, drawableId, gc, gcId};
}

void ForgetCachedDrawable(ClientPtr client, XID id) {
    if (client->lookupCache.drawableId == id) CacheRoot(client->lookupCache);
}

void FlushClientCaches(XID id) {
    const int owner = CLIENT_ID(id);
    if (!clients[owner]) return;
    // One client may have cached another's resource, so the search covers every slot in use, not
    // just the owner's.
    for (int i = 0; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        if (!client) continue;
        LookupCache& cache = client->lookupCache;
        if (cache.drawableId == id) {
            CacheRoot(cache);
        } else if (cache.gcId == id) {
            cache.gc = nullptr;
            cache.gcId = 0;
        }
    }
}
