// The dispatch loop, the client table and client shut-down, the selection
// table and the server grab. The operations the OS layer calls are declared
// in dix.h; this header adds what the rest of the core needs.
#ifndef QZ_XSERVER_DIX_DXDSPTCH_H
#define QZ_XSERVER_DIX_DXDSPTCH_H

#include "dix.h"

// The largest request the dispatcher executes, in bytes: 0xFFFFF four-byte
// units, the BIG-REQUESTS maximum. Longer ones are answered with BadLength.
constexpr int kMaxRequestBytes = 0x3FFFFC;

// Who may be read while a client holds the server grab.
enum GrabStateValue {
    GrabNone = 0,
    GrabActive = 1,
    GrabKickout = 2,   // the grab just started: abandon the ready list and wait again
};
extern int grabState;
extern ClientPtr grabClient;

// Ends the server grab held by client.
void UngrabServer(ClientPtr client);

// Empties the selection table; the dispatch loop calls it once per generation.
void InitSelections();
// Drops the selection ownership of a closing client.
void DeleteClientFromAnySelections(ClientPtr client);

// The setup block of this generation, built by CreateConnectionBlock and
// freed by main at a reset.
extern char* ConnectionInfo;
[[nodiscard]] Bool CreateConnectionBlock();

// Closes the clients retained in RetainTemporary mode.
void CloseDownRetainedResources();

#endif
