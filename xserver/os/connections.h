// Listening sockets and client connections: the listeners made through the
// transport library, accepting and refusing connections, closing them, the
// authorization and host check of a connecting client, the listening side
// of the server grab, and the gateway notice and display file. The public
// procedures are declared in operating_system.h; the records and descriptor sets in
// connection_records.h. This header adds what the other OS units and the tests use.
#ifndef QZ_XSERVER_OS_CONNECTIONS_H
#define QZ_XSERVER_OS_CONNECTIONS_H

#include <sys/socket.h>
#include <sys/types.h>

#include "connection_records.h"

// The listeners, with their descriptors in the same order.
extern int ListenTransCount;
extern XtransConnInfo* ListenTransConns;
extern int* ListenTransFds;

// SIGUSR1 was ignored when the listeners were made: the parent wants
// SIGUSR1 once the server is ready and at each reset.
extern Bool RunFromSmartParent;
extern pid_t ParentProcess;

// Makes the connection record and the client for an accepted transport;
// none when the descriptor is over the limit or nothing could be allocated.
ClientPtr AllocNewConnection(XtransConnInfo trans_conn, int fd, CARD32 conn_time);

// Sends the refusal "Maximum number of clients reached" to a connection
// whose byte-order byte has come, without waiting for it. TRUE when the
// connection is done with (answered, or it sent another byte or failed);
// FALSE while the byte has not come. Does not close it.
Bool ErrorConnMax(XtransConnInfo trans_conn);

// Takes a connection that cannot be served: answered and closed at once
// when its byte-order byte is there, else kept aside (at most 16 at once;
// beyond that closed at once) until the byte comes or 200 ms after now.
void RefuseConnection(XtransConnInfo trans_conn, CARD32 now);

// Called by the wait in every cycle: answers and closes the connections
// kept aside whose byte has come, closes those past their deadline, and
// answers the milliseconds to the nearest deadline left (-1: none wait).
int ServeWaitingRefusals();

// The most connections kept aside at once.
constexpr int kMaxWaitingRefusals = 16;

// Writes the descriptors of the connections kept aside into fds (room for
// kMaxWaitingRefusals) and answers how many there are: the wait's sleep
// ends when one of them can be read, so its refusal is not held back to
// its deadline.
int WaitingRefusalDescriptors(int* fds);

// The listener whose descriptor is fd, or none.
XtransConnInfo lookup_trans_conn(int fd);

// Closes the transport, releases the buffers, clears the descriptor from
// every set and frees the record.
void CloseDownFileDescriptor(ClientConnection* oc);

// Writes the audit lines of a connection attempt.
void AuthAudit(ClientPtr client, Bool letin, const struct sockaddr* address, int length, unsigned int proto_n,
               const char* auth_proto, int auth_id);

// The 8-byte prefix of a connection refusal, its 16-bit fields in the byte
// order of the client's byte-order byte ('l' or 'B').
void BuildRefusalPrefix(char byte_order, int reason_length, unsigned char out[8]);

// The display name "<host>:<display>.0" of the current display number.
void BuildDisplayName(char* out, size_t size, const char* host);

// The gateway notice for a display name and client count (-1: failure
// mark) into out, which holds at least strlen(name) + 45 bytes; answers
// the length written.
size_t BuildGatewayNotice(const char* name, int count, unsigned char* out);

#endif
