// The resource database: every protocol object a client can name by
// identifier is an entry (identifier, type, value) in the hash table of the
// client whose identifier space holds the identifier. Types carry class
// bits; each type number has a delete procedure that frees the object when
// its entry is freed by request, with its client, or at the end of a
// generation.
#ifndef QZ_XSERVER_DIX_RESOURCES_H
#define QZ_XSERVER_DIX_RESOURCES_H

#include "client_records.h"
#include "resource_records.h"

// The per-client tables, by client index; a bucket count of 0 means the
// index has no table.
extern ClientResourceTable clientTable[MAXCLIENTS];

// Resource types of this generation: the highest type number in use, the
// lowest class bit in use, the mask of the type-number bits and the delete
// procedures by type number (lastResourceType + 1 entries).
extern RESTYPE lastResourceType;
extern RESTYPE lastResourceClass;
extern RESTYPE TypeMask;
extern DeleteType* DeleteFuncs;

// The value MakeAtom and others answer when an allocation failed.
constexpr XID BAD_RESOURCE = 0xE0000000;

// Makes the client's empty table; for the server's own client (the start of
// a generation) it also resets the types to the ten predefined ones. False
// when an allocation failed.
[[nodiscard]] Bool InitClientResources(ClientPtr client);

// A new type number with its delete procedure; 0 when no number is left or
// the procedure table cannot grow. The caller ORs in any class bits.
[[nodiscard]] RESTYPE CreateNewResourceType(DeleteType deleteProc);
// A new class bit below the lowest in use; 0 when it would collide with a
// type number.
[[nodiscard]] RESTYPE CreateNewResourceClass();

// The bucket of id in the table of client (by the table's hash bits).
[[nodiscard]] int Hash(int client, XID id);

// Adds the entry at the head of its bucket. False when the entry cannot be
// allocated: the value has then been deleted through its type's procedure.
// Callers check the identifier with LegalNewID first. A client index with
// no table is fatal.
[[nodiscard]] Bool AddResource(XID id, RESTYPE type, pointer value);

// Frees every entry of id, newest first, running each delete procedure
// except for entries whose full type equals skipDeleteFuncType (0 runs them
// all). Fatal when no entry has the identifier.
void FreeResource(XID id, RESTYPE skipDeleteFuncType);
// Frees the first entry of id with exactly this type; a missing entry is
// not an error.
void FreeResourceByType(XID id, RESTYPE type, Bool skipFree);
// Stores a new value into the entry of id with exactly this type; false
// when there is none.
[[nodiscard]] Bool ChangeResourceValue(XID id, RESTYPE type, pointer value);

// The value of the newest entry of id whose full type equals type,
// respectively whose type shares a bit with the class mask; null when
// there is none (a null value cannot be told from "not found").
[[nodiscard]] pointer LookupIDByType(XID id, RESTYPE type);
[[nodiscard]] pointer LookupIDByClass(XID id, RESTYPE classes);

// Calls proc(value, id, closure) for each entry of the type (0: every
// entry) of the client's table (null: the server's client). Entries freed
// by proc are coped with.
void FindClientResourcesByType(ClientPtr client, RESTYPE type, FindResType proc, pointer closure);

// Frees the client's entries whose type has the never-retain class (a
// client closing in a retaining close-down mode).
void FreeClientNeverRetainResources(ClientPtr client);
// Frees every entry of the client, bucket by bucket and newest first, then
// its table.
void FreeClientResources(ClientPtr client);
// Frees the resources of every client, the server's own last.
void FreeAllResources();

// True when the client may create a resource with id: inside its own
// space, without the server bit or bits 30-31, and not in use.
[[nodiscard]] Bool LegalNewID(XID id, ClientPtr client);
// A server-made identifier in the client's space (from 32 for client 0,
// with the server bit for the others). Fatal when the server's own client
// runs out; another client that runs out is marked to be closed.
[[nodiscard]] XID FakeClientID(int client);
// The largest free run of identifiers found around the client's entries:
// the client's whole space (or its server part with server set) when the
// table is empty; both 0 when nothing is free.
void GetXIDRange(int client, Bool server, XID* minp, XID* maxp);
// Stores up to count free identifiers of the client's space, lowest first;
// answers how many were stored.
[[nodiscard]] unsigned GetXIDList(ClientPtr client, unsigned count, XID* pids);
// remembered when it lies in [id, maxid], else the first identifier of the
// range with no entry; 0 when there is none.
[[nodiscard]] XID AvailableID(int client, XID id, XID maxid, XID remembered);

#endif
