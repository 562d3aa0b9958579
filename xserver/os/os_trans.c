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

/* When a listener's address is in use (another server holds the display
 * number) the transport forgets the record of that listener instead of
 * closing it. The display search closes the socket it leaves open; the
 * record itself, about 100 bytes per display number tried, cannot be
 * reached. Leak checking in sanitizer builds is told about it here,
 * nowhere else. */
__attribute__((weak)) const char *__lsan_default_suppressions(void)
{
    return "leak:_XSERVTransMakeAllCOTSServerListeners\n";
}
