// The identifiers in use of one part of a client's space, as bits in
// order: the resource database sets an identifier's bit when its first entry
// is added and clears it when its last entry goes, so that the searches for
// free identifiers (XC-MISC, the server's own identifiers) pass over the
// identifiers in order instead of looking each candidate up in the hash
// table, and a full part is known at once.
//
// Offsets are the low 22 bits of an identifier (0 .. RESOURCE_ID_MASK).
#ifndef QZ_XSERVER_DIX_RESOURCE_ID_MAP_H
#define QZ_XSERVER_DIX_RESOURCE_ID_MAP_H

#include "resource_records.h"

// An empty map; it holds no memory until its first identifier.
void InitResourceIdMap(ResourceIdMap& map);
// Releases the map's pages; the map is empty afterwards.
void FreeResourceIdMap(ResourceIdMap& map);

// Marks the offset in use. False, with the map unchanged, when its page
// cannot be allocated.
[[nodiscard]] bool MarkResourceIdUsed(ResourceIdMap& map, XID offset);
// Marks the offset free; a page left empty is released.
void MarkResourceIdFree(ResourceIdMap& map, XID offset);
[[nodiscard]] bool ResourceIdUsed(const ResourceIdMap& map, XID offset);

// The lowest free offset in [first, last], or -1 when every one is in use.
// Full pages are passed over by their bit, so the cost does not grow with
// the identifiers in use before the answer.
[[nodiscard]] long FirstFreeResourceId(const ResourceIdMap& map, XID first, XID last);

#endif
