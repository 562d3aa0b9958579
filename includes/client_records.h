// The client record and the request-handler tables that hang off it.
#ifndef QZ_INCLUDES_CLIENT_RECORDS_H
#define QZ_INCLUDES_CLIENT_RECORDS_H

#include "basic_types.h"

struct ClientConnection;  // the OS layer's record of the socket (xserver/os)

// A request handler: takes the client, answers Success or an X11 error code.
using ProcFunc = int (*)(ClientPtr client);
// Writes a reply (or list data) to a byte-swapped client.
using ReplySwapFunc = void (*)(ClientPtr client, int size, void* data);
// Swaps one 32-byte event or error into a copy for a byte-swapped client.
using EventSwapFunc = void (*)(xEvent* from, xEvent* to);

enum ClientState {
    ClientStateInitial = 0,
    ClientStateAuthenticating = 1,
    ClientStateRunning = 2,
    ClientStateRetained = 3,
    ClientStateGone = 4,
    ClientStateCheckingSecurity = 5,
    ClientStateCheckedSecurity = 6,
};

// The last drawable and GC a client's requests named, so that a run of
// drawing requests on one drawable and GC skips the resource lookups. The
// drawable is a drawable window or a pixmap, never an input-only window.
// Only dix/lookup_cache.cc reads or writes these fields.
struct LookupCache {
    DrawablePtr drawable;
    XID drawableId;
    GCPtr gc;
    XID gcId;
};

struct ClientRecord {
    int index;                     // slot in clients[]; 0 is the server client
    XID clientAsMask;              // resource-id base: index << 22
    char* requestBuffer;           // the current request, inside the input buffer
    ClientConnection* osPrivate;   // none for the server client and once closed
    Bool swapped;                  // byte order differs from the server's
    ReplySwapFunc pSwapReplyFunc;  // list-data writer for swapped clients
    XID errorValue;                // offending id or value of a failed request
    int sequence;                  // requests executed
    int closeDownMode;             // DestroyAll, RetainPermanent, RetainTemporary
    Bool clientGone;               // connection closed (record may be retained)
    int noClientException;         // Success, or -1: close the client
    LookupCache lookupCache;       // the last drawable and GC (dix/lookup_cache.h)
    WindowPtr* saveSet;            // save set and its count
    int numSaved;
    const ProcFunc* requestVector;  // InitialVector, ProcVector or SwappedProcVector
    CARD32 req_len;                 // current request length in 4-byte units
    Bool big_requests;              // BIG-REQUESTS enabled
    int priority;                   // scheduling priority (SYNC)
    ClientState clientState;
    PrivateSlot* devPrivates;    // client privates
    CARD32 replyBytesRemaining;  // for the reply callbacks
    XID authId;                  // authorization id
    pointer appgroup;            // application group, none at creation
    // Supplies the client's font resolutions; none and never set.
    pointer (*fontResFunc)(ClientPtr client, int* num);
};

#endif
