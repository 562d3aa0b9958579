// Request input and reply output: framing requests in each client's input
// buffer (with the BIG-REQUESTS length form), buffering and padding output,
// gather-writes and write-blocked clients, and the buffer free lists. The
// public procedures are declared in operating_system.h; this header adds what the other
// OS units and the tests use.
#ifndef QZ_XSERVER_OS_CLIENT_IO_H
#define QZ_XSERVER_OS_CLIENT_IO_H

#include "connection_records.h"

// A 32-bit wire field in a client's byte order (most significant byte
// first when big is set).
CARD32 Read32(const char* p, bool big);

// Writes the client's buffered output followed by extra (extra_count bytes,
// padded to four). Answers extra_count, 0 without an output buffer, or -1
// when the connection failed (its transport is then closed and the client
// marked). A socket that takes no more leaves the rest buffered and the
// client write-blocked.
int FlushClient(ClientPtr client, ClientConnection* oc, const char* extra, int extra_count);

// Closes the clients found past an output limit (server_limits.h) and
// judges again those whose output is above the soft limit. Called by the
// wait before it sleeps; answers the milliseconds until the soft limit's
// time next runs out for a client, or -1 when no client is above it.
int EnforceOutputLimits();

// Releases a closing connection's buffers (one of each is kept for reuse).
void FreeOsBuffers(ClientConnection* oc);

// A 4096-byte buffer with its record, or none.
ConnectionInputBuffer* AllocateInputBuffer();
ConnectionOutputBuffer* AllocateOutputBuffer();

#endif
