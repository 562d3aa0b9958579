/* The transport layer (listeners, accept, read, gather-write, close over
 * TCP and the local stream socket), compiled from the system's transport
 * sources as one C unit for the server side. IPv4 only: host access
 * understands IPv4 addresses only, so no IPv6 listener is made. */
/* S_IFMT and friends from the system headers, whatever the C dialect. */
#define _DEFAULT_SOURCE
#define TRANS_SERVER
#define TRANS_REOPEN
#define XSERV_t
#define TCPCONN
#define UNIXCONN
#define HAVE_ABSTRACT_SOCKETS

/* The transport's own sources copy names with bounded strncpy on purpose. */
#pragma GCC diagnostic ignored "-Wstringop-truncation"

#include <X11/Xtrans/transport.c>
