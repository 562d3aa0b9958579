// Resource entries, resource types and classes, and the delete-procedure
// type. The identifier layout (CLIENTOFFSET, RESOURCE_ID_MASK, ...) is in
// basic_types.h.
#ifndef QZ_INCLUDES_RESOURCE_RECORDS_H
#define QZ_INCLUDES_RESOURCE_RECORDS_H

#include <cstdint>

#include "basic_types.h"

// A resource type: a type number under TypeMask combined with class bits.
using RESTYPE = CARD32;

// Class bits, highest first.
constexpr RESTYPE ResourceClassCached = 0x80000000u;       // freeing or changing it flushes the lookup caches
constexpr RESTYPE ResourceClassDrawable = 0x40000000u;     // windows and pixmaps
constexpr RESTYPE ResourceClassNeverRetain = 0x20000000u;  // freed even in a retaining close-down mode
constexpr RESTYPE ResourceClassAny = 0xFFFFFFFFu;          // matches every type (lookups only)
// The lowest class bit handed out at start; TypeMask is one below the lowest in use.
constexpr RESTYPE ResourceClassLastPredefined = ResourceClassNeverRetain;

// The types every generation starts with.
constexpr RESTYPE ResourceTypeNone = 0;
constexpr RESTYPE ResourceTypeWindow = 1 | ResourceClassCached | ResourceClassDrawable;
constexpr RESTYPE ResourceTypePixmap = 2 | ResourceClassCached | ResourceClassDrawable;
constexpr RESTYPE ResourceTypeGC = 3 | ResourceClassCached;
constexpr RESTYPE ResourceTypeFont = 4;
constexpr RESTYPE ResourceTypeCursor = 5;
constexpr RESTYPE ResourceTypeColormap = 6;
constexpr RESTYPE ResourceTypeColormapCells = 7;
constexpr RESTYPE ResourceTypeOtherClient = 8 | ResourceClassNeverRetain;
constexpr RESTYPE ResourceTypePassiveGrab = 9 | ResourceClassNeverRetain;
constexpr RESTYPE ResourceTypeLastPredefined = 9;  // type number of the last of these

// The bits LegalNewID compares with the client's identifier base: the
// client bits, the server bit and bits 30-31.
constexpr XID RESOURCE_NEW_ID_BASE_MASK = 0xFFC00000u;

// The client's own part of an identifier.
constexpr XID CLIENT_ID_PART(XID id) {
    return id & RESOURCE_ID_MASK;
}
// True for an identifier the server made up inside a client's range.
constexpr bool IS_SERVER_ID(XID id) {
    return (id & SERVER_BIT) != 0;
}

// Frees a resource's object; called with the entry's value and identifier.
// The result is ignored.
using DeleteType = int (*)(pointer value, XID id);

// One resource in a client's hash table; the entry does not own value.
struct ResourceEntry {
    ResourceEntry* next;  // next entry of the same bucket
    XID id;
    RESTYPE type;  // class bits included
    pointer value;
};
using ResourcePtr = ResourceEntry*;

// Which identifiers of one part of a client's space (its own part, or the
// part the server makes up identifiers in) have at least one entry: a bit
// per identifier, in pages made on first use, with a bit per full page, so
// that the free identifiers are found in order without a lookup each.
// Kept by the resource database (dix/resource_id_map.h).
struct ResourceIdPage;
struct ResourceIdMap {
    ResourceIdPage** pages;       // null until the first identifier of the part
    std::uint64_t fullPages[16];  // a bit per page whose identifiers are all in use
    int fullPageCount;
};

// A client's resource table.
struct ClientResourceTable {
    ResourcePtr* buckets;     // bucketCount chain heads
    int elements;             // entries in the table
    int bucketCount;          // 64 at creation, doubled on growth; 0: no table
    int hashBits;             // 6 at creation, at most 11
    XID fakeID;               // next identifier FakeClientID hands out
    XID endFakeID;            // end of the fake range (exclusive)
    XID expectID;             // identifiers at or above it are known to be free
    ResourceIdMap ownIds;     // identifiers without the server bit
    ResourceIdMap serverIds;  // identifiers with the server bit
};

constexpr int INITBUCKETS = 64;
constexpr int INITHASHSIZE = 6;
constexpr int MAXHASHSIZE = 11;

// Visits one resource: (value, id, closure).
using FindResType = void (*)(pointer value, XID id, pointer closure);

#endif
