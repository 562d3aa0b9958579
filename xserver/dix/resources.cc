#include "dix/resources.h"

#include "dix/resource_id_map.h"

#include <array>

#include "core_services.h"
#include "dix/colormaps.h"
#include "dix/cursors.h"
#include "dix/fonts.h"
#include "dix/graphics_contexts.h"
#include "dix/lookup_cache.h"
#include "dix/passive_grabs.h"
#include "dix/utilities.h"
#include "dix/windows.h"
#include "dix/events.h"
#include "dix/pixmaps.h"
#include "operating_system.h"
#include "screen_records.h"
#include "window_records.h"

ClientResourceTable clientTable[MAXCLIENTS];
RESTYPE lastResourceType = 0;
RESTYPE lastResourceClass = 0;
RESTYPE TypeMask = 0;
DeleteType* DeleteFuncs = nullptr;

namespace {

constexpr XID kServerClientFirstFakeID = 32;
// A range no legal identifier uses (bits 29 and 30): what a client gets
// once its own space is used up, while it waits to be closed.
constexpr XID kExhaustedRangeBits = 0x60000000;

// The ten predefined types, indexed by type number.
constexpr std::array<DeleteType, ResourceTypeLastPredefined + 1> kPredefinedDeleteFuncs = {
    NoopDDA<int, pointer, XID>,  // 0 ResourceTypeNone: fonts under server identifiers
    DeleteWindow,                // 1 ResourceTypeWindow
    dixDestroyPixmap,            // 2 ResourceTypePixmap
    FreeGC,                      // 3 ResourceTypeGC
    CloseFont,                   // 4 ResourceTypeFont
    FreeCursor,                  // 5 ResourceTypeCursor
    FreeColormap,                // 6 ResourceTypeColormap
    FreeClientPixels,            // 7 ResourceTypeColormapCells
    OtherClientGone,             // 8 ResourceTypeOtherClient
    DeletePassiveGrab,           // 9 ResourceTypePassiveGrab
};

bool HasTable(int client) {
    return client >= 0 && client < MAXCLIENTS && clientTable[client].bucketCount != 0;
}

// Removes the entry *link points at from its chain, flushes the lookup
// caches for the cached class, runs its delete procedure unless told not
// to, and releases it. The caller has lowered the element count.
void ReleaseEntry(ResourcePtr* link, bool runDelete) {
    ResourcePtr res = *link;
    *link = res->next;
    if (res->type & ResourceClassCached) FlushClientCaches(res->id);
    if (runDelete) DeleteFuncs[res->type & TypeMask](res->value, res->id);
    Xfree(res);
}

// Points the client's drawable cache at the first root window when it
// names id.
void ResetDrawableCache(int client, XID id) {
    ClientPtr c = client < MAXCLIENTS ? clients[client] : nullptr;
    if (c) ForgetCachedDrawable(c, id);
}

// Doubles the table's buckets and rehashes every entry. Entries of one old
// chain keep their relative order. Nothing changes when the new heads
// cannot be allocated.
void RebuildTable(int client) {
    ClientResourceTable& table = clientTable[client];
    const int oldCount = table.bucketCount;
    const int newCount = oldCount * 2;
    auto* heads = static_cast<ResourcePtr*>(Xalloc(sizeof(ResourcePtr) * static_cast<size_t>(newCount)));
    if (!heads) return;
    std::array<ResourcePtr*, size_t{1} << MAXHASHSIZE> tails;
    for (int i = 0; i < newCount; i++) {
        heads[i] = nullptr;
        tails[static_cast<size_t>(i)] = &heads[i];
    }
    table.hashBits++;  // Hash must use the new width while rehashing
    for (int i = 0; i < oldCount; i++) {
        ResourcePtr res = table.buckets[i];
        while (res) {
            ResourcePtr next = res->next;
            const auto j = static_cast<size_t>(Hash(client, res->id));
            res->next = nullptr;
            *tails[j] = res;
            tails[j] = &res->next;
            res = next;
        }
    }
    table.bucketCount = newCount;
    Xfree(table.buckets);
    table.buckets = heads;
}

// The map of the part of the client's space that holds id: its own part,
// its server part, or none for identifiers with bit 30 or 31 (the range a
// client gets once its own is used up), which no search asks about.
ResourceIdMap* IdMapOf(ClientResourceTable& table, XID id) {
    switch (id & ~(RESOURCE_CLIENT_MASK | RESOURCE_ID_MASK)) {
    case 0: return &table.ownIds;
    case SERVER_BIT: return &table.serverIds;
    default: return nullptr;
    }
}

// After an entry of id left the client's table: the identifier is free in
// its map once no other entry of it is left in its chain.
void NoteEntryGone(int client, XID id) {
    ClientResourceTable& table = clientTable[client];
    ResourceIdMap* map = IdMapOf(table, id);
    if (!map) return;
    for (ResourcePtr res = table.buckets[Hash(client, id)]; res; res = res->next) {
        if (res->id == id) return;
    }
    MarkResourceIdFree(*map, id);
}

// Frees every entry of the client index and its table.
void FreeTableOfIndex(int client) {
    ClientResourceTable& table = clientTable[client];
    for (int b = 0; b < table.bucketCount; b++) {
        // Always take the current head: a delete procedure may free other
        // entries of this table (a window's subwindows).
        while (table.buckets[b]) {
            table.elements--;
            ReleaseEntry(&table.buckets[b], true);
        }
    }
    Xfree(table.buckets);
    table.buckets = nullptr;
    table.bucketCount = 0;
    table.elements = 0;
    FreeResourceIdMap(table.ownIds);
    FreeResourceIdMap(table.serverIds);
}

}  // namespace

Bool InitClientResources(ClientPtr client) {
    if (client == serverClient) {
        lastResourceType = ResourceTypeLastPredefined;
        lastResourceClass = ResourceClassLastPredefined;
        TypeMask = lastResourceClass - 1;
        Xfree(DeleteFuncs);
        DeleteFuncs = static_cast<DeleteType*>(Xalloc(sizeof(DeleteType) * kPredefinedDeleteFuncs.size()));
        if (!DeleteFuncs) return FALSE;
        for (size_t i = 0; i < kPredefinedDeleteFuncs.size(); i++) DeleteFuncs[i] = kPredefinedDeleteFuncs[i];
    }

    ClientResourceTable& table = clientTable[client->index];
    table.buckets = static_cast<ResourcePtr*>(Xalloc(sizeof(ResourcePtr) * INITBUCKETS));
    if (!table.buckets) {
        table.bucketCount = 0;
        return FALSE;
    }
    for (int i = 0; i < INITBUCKETS; i++) table.buckets[i] = nullptr;
    table.bucketCount = INITBUCKETS;
    table.elements = 0;
    table.hashBits = INITHASHSIZE;
    table.fakeID = client->clientAsMask | (client->index == 0 ? kServerClientFirstFakeID : SERVER_BIT);
    table.endFakeID = (table.fakeID | RESOURCE_ID_MASK) + 1;
    table.expectID = client->clientAsMask;
    InitResourceIdMap(table.ownIds);
    InitResourceIdMap(table.serverIds);
    return TRUE;
}

RESTYPE CreateNewResourceType(DeleteType deleteProc) {
    const RESTYPE next = lastResourceType + 1;
    if (next & lastResourceClass) return 0;
    auto* grown = static_cast<DeleteType*>(Xrealloc(DeleteFuncs, sizeof(DeleteType) * (size_t{next} + 1)));
    if (!grown) return 0;
    DeleteFuncs = grown;
    lastResourceType = next;
    DeleteFuncs[next] = deleteProc;
    return next;
}

RESTYPE CreateNewResourceClass() {
    const RESTYPE next = lastResourceClass >> 1;
    if (next & lastResourceType) return 0;
    lastResourceClass = next;
    TypeMask = next - 1;
    return next;
}

int Hash(int client, XID id) {
    id &= RESOURCE_ID_MASK;
    switch (clientTable[client].hashBits) {
    case 6: return static_cast<int>((id ^ (id >> 6) ^ (id >> 12)) & 0x3F);
    case 7: return static_cast<int>((id ^ (id >> 7) ^ (id >> 13)) & 0x7F);
    case 8: return static_cast<int>((id ^ (id >> 8) ^ (id >> 16)) & 0xFF);
    case 9: return static_cast<int>((id ^ (id >> 9)) & 0x1FF);
    case 10: return static_cast<int>((id ^ (id >> 10)) & 0x3FF);
    case 11: return static_cast<int>((id ^ (id >> 11)) & 0x7FF);
    default: return -1;
    }
}

Bool AddResource(XID id, RESTYPE type, pointer value) {
    const int client = CLIENT_ID(id);
    ClientResourceTable& table = clientTable[client];
    if (table.bucketCount == 0) {
        ErrorF("AddResource(%lx, %x, %lx), client=%d \n", static_cast<unsigned long>(id), static_cast<unsigned>(type),
               reinterpret_cast<unsigned long>(value), client);
        FatalError("client not in use\n");
    }
    if (table.elements >= 4 * table.bucketCount && table.hashBits < MAXHASHSIZE) RebuildTable(client);

    auto* res = static_cast<ResourcePtr>(Xalloc(sizeof(ResourceEntry)));
    ResourceIdMap* map = IdMapOf(table, id);
    if (!res || (map && !MarkResourceIdUsed(*map, id))) {
        Xfree(res);
        DeleteFuncs[type & TypeMask](value, id);
        return FALSE;
    }
    ResourcePtr* head = &table.buckets[Hash(client, id)];
    *res = ResourceEntry{*head, id, type, value};
    *head = res;
    table.elements++;
    if (!IS_SERVER_ID(id) && id >= table.expectID) table.expectID = id + 1;
    return TRUE;
}

void FreeResource(XID id, RESTYPE skipDeleteFuncType) {
    const int client = CLIENT_ID(id);
    bool gotOne = false;
    if (HasTable(client)) {
        ClientResourceTable& table = clientTable[client];
        ResourcePtr* head = &table.buckets[Hash(client, id)];
        ResourcePtr* link = head;
        while (ResourcePtr res = *link) {
            if (res->id != id) {
                link = &res->next;
                continue;
            }
            const int elements = --table.elements;
            ReleaseEntry(link, res->type != skipDeleteFuncType);
            gotOne = true;
            // A delete procedure that freed other entries may have changed
            // this chain: walk it again from the head.
            if (table.elements != elements) link = head;
        }
        if (gotOne) NoteEntryGone(client, id);
        ResetDrawableCache(client, id);
    }
    if (!gotOne) FatalError("Freeing resource id=%lX which isn't there", static_cast<unsigned long>(id));
}

void FreeResourceByType(XID id, RESTYPE type, Bool skipFree) {
    const int client = CLIENT_ID(id);
    if (!HasTable(client)) return;
    ClientResourceTable& table = clientTable[client];
    for (ResourcePtr* link = &table.buckets[Hash(client, id)]; *link; link = &(*link)->next) {
        if ((*link)->id == id && (*link)->type == type) {
            table.elements--;
            ReleaseEntry(link, !skipFree);
            NoteEntryGone(client, id);
            break;
        }
    }
    ResetDrawableCache(client, id);
}

Bool ChangeResourceValue(XID id, RESTYPE type, pointer value) {
    const int client = CLIENT_ID(id);
    if (!HasTable(client)) return FALSE;
    for (ResourcePtr res = clientTable[client].buckets[Hash(client, id)]; res; res = res->next) {
        if (res->id == id && res->type == type) {
            if (type & ResourceClassCached) FlushClientCaches(id);
            res->value = value;
            return TRUE;
        }
    }
    return FALSE;
}

pointer LookupIDByType(XID id, RESTYPE type) {
    const int client = CLIENT_ID(id);
    if (!HasTable(client)) return nullptr;
    for (ResourcePtr res = clientTable[client].buckets[Hash(client, id)]; res; res = res->next) {
        if (res->id == id && res->type == type) return res->value;
    }
    return nullptr;
}

pointer LookupIDByClass(XID id, RESTYPE classes) {
    const int client = CLIENT_ID(id);
    if (!HasTable(client)) return nullptr;
    for (ResourcePtr res = clientTable[client].buckets[Hash(client, id)]; res; res = res->next) {
        if (res->id == id && (res->type & classes)) return res->value;
    }
    return nullptr;
}

void FindClientResourcesByType(ClientPtr client, RESTYPE type, FindResType proc, pointer closure) {
    const int index = client ? client->index : 0;
    if (!HasTable(index)) return;
    ClientResourceTable& table = clientTable[index];
    for (int b = 0; b < table.bucketCount; b++) {
        ResourcePtr res = table.buckets[b];
        while (res) {
            ResourcePtr next = res->next;
            if (type == 0 || res->type == type) {
                const int elements = table.elements;
                proc(res->value, res->id, closure);
                if (table.elements != elements) next = table.buckets[b];
            }
            res = next;
        }
    }
}

void FreeClientNeverRetainResources(ClientPtr client) {
    if (!client || !HasTable(client->index)) return;
    ClientResourceTable& table = clientTable[client->index];
    for (int b = 0; b < table.bucketCount; b++) {
        ResourcePtr* head = &table.buckets[b];
        ResourcePtr* link = head;
        while (ResourcePtr res = *link) {
            if (!(res->type & ResourceClassNeverRetain)) {
                link = &res->next;
                continue;
            }
            const int elements = --table.elements;
            const XID id = res->id;
            ReleaseEntry(link, true);
            NoteEntryGone(client->index, id);
            // The delete procedure may have freed other entries of this
            // chain, the one link points into among them: start again.
            if (table.elements != elements) link = head;
        }
    }
}

void FreeClientResources(ClientPtr client) {
    if (!client || !HasTable(client->index)) return;
    // The client's save-set windows go back to where they belong before its
    // windows die.
    HandleSaveSet(client);
    // Its windows leave the screen together before any is freed, so that
    // each parent is validated once, not once for every window freed.
    UnmapClientWindows(client);
    FreeTableOfIndex(client->index);
}

void FreeAllResources() {
    for (int i = currentMaxClients - 1; i >= 0; i--) {
        if (!HasTable(i)) continue;
        if (clients[i]) {
            FreeClientResources(clients[i]);
        } else {
            FreeTableOfIndex(i);
        }
    }
}

Bool LegalNewID(XID id, ClientPtr client) {
    if ((id & RESOURCE_NEW_ID_BASE_MASK) != client->clientAsMask) return FALSE;
    // Identifiers at or above the expected one were never used.
    if (HasTable(client->index) && id >= clientTable[client->index].expectID) return TRUE;
    return LookupIDByClass(id, ResourceClassAny) == nullptr;
}

XID FakeClientID(int client) {
    ClientResourceTable& table = clientTable[client];
    XID id = table.fakeID++;
    if (id != table.endFakeID) return id;

    XID maxid = 0;
    GetXIDRange(client, TRUE, &id, &maxid);
    if (!id) {
        if (client == 0) FatalError("FakeClientID: server internal ids exhausted\n");
        if (clients[client]) MarkClientException(clients[client]);
        id = CLIENT_BITS(client) | kExhaustedRangeBits;
        maxid = id | RESOURCE_ID_MASK;
    }
    table.fakeID = id + 1;
    table.endFakeID = maxid + 1;
    return id;
}

void GetXIDRange(int client, Bool server, XID* minp, XID* maxp) {
    XID id = CLIENT_BITS(client);
    if (server) id |= client ? SERVER_BIT : kServerClientFirstFakeID;
    XID maxid = id | RESOURCE_ID_MASK;
    XID remembered = 0;
    // A part with no free identifier answers at once: the walk below would
    // only shrink the range to nothing.
    const bool full = HasTable(client) &&
                      FirstFreeResourceId(*IdMapOf(clientTable[client], id), CLIENT_ID_PART(id), RESOURCE_ID_MASK) < 0;
    if (full) {
        id = maxid + 1;
    } else if (HasTable(client)) {
        const ClientResourceTable& table = clientTable[client];
        for (int b = 0; b < table.bucketCount; b++) {
            for (ResourcePtr res = table.buckets[b]; res; res = res->next) {
                const XID r = res->id;
                if (r < id || r > maxid) continue;
                if (r - id >= maxid - r) {
                    // r lies in the upper half: keep the lower side while it
                    // still holds a free identifier.
                    remembered = r > id ? AvailableID(client, id, r - 1, remembered) : 0;
                    if (remembered) {
                        maxid = r - 1;
                    } else {
                        id = r + 1;
                    }
                } else {
                    remembered = AvailableID(client, r + 1, maxid, remembered);
                    if (remembered) {
                        id = r + 1;
                    } else {
                        maxid = r - 1;
                    }
                }
            }
        }
    }
    if (id > maxid) {
        *minp = 0;
        *maxp = 0;
    } else {
        *minp = id;
        *maxp = maxid;
    }
}

unsigned GetXIDList(ClientPtr client, unsigned count, XID* pids) {
    if (!HasTable(client->index)) return 0;
    const ResourceIdMap& map = clientTable[client->index].ownIds;
    const XID base = client->clientAsMask;
    unsigned found = 0;
    XID from = 0;
    while (found < count) {
        const long offset = FirstFreeResourceId(map, from, RESOURCE_ID_MASK);
        if (offset < 0) break;
        pids[found++] = base | static_cast<XID>(offset);
        from = static_cast<XID>(offset) + 1;
    }
    return found;
}

XID AvailableID(int client, XID id, XID maxid, XID remembered) {
    if (remembered >= id && remembered <= maxid) return remembered;
    if (!HasTable(client) || id > maxid) return 0;
    const ResourceIdMap* map = IdMapOf(clientTable[client], id);
    if (!map) return 0;
    const long offset = FirstFreeResourceId(*map, id & RESOURCE_ID_MASK, maxid & RESOURCE_ID_MASK);
    return offset < 0 ? 0 : (id & ~RESOURCE_ID_MASK) | static_cast<XID>(offset);
}
