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

#include <stdio.h>

#include "os.h"
#include "os/transport.h"

/* The transport's messages pass through here on their way to the log, so
 * that those of a listener attempt can be held until its outcome is known:
 * a display number that another server holds is the normal course of the
 * display search, and its messages would read as failures. */
static int holdingMessages = 0;
static char heldMessages[2048];
static size_t heldLength = 0;

static void ReleaseHeldMessages(void) {
    if (heldLength) ErrorF("%s", heldMessages);
    heldLength = 0;
}

static void __attribute__((format(printf, 1, 0))) TransVLog(const char* format, va_list args) {
    if (holdingMessages) {
        va_list copy;
        va_copy(copy, args);
        const size_t room = sizeof heldMessages - heldLength;
        const int n = vsnprintf(heldMessages + heldLength, room, format, copy);
        va_end(copy);
        if (n >= 0 && (size_t)n < room) {
            heldLength += (size_t)n;
            return;
        }
        /* More than the attempt's usual lines: what is held goes out, and
         * the rest of the attempt is logged as it comes. */
        heldMessages[heldLength] = '\0';
        ReleaseHeldMessages();
        holdingMessages = 0;
    }
    VErrorF(format, args);
}

static void __attribute__((format(printf, 1, 2))) TransLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    TransVLog(format, args);
    va_end(args);
}

void QzTransHoldMessages(void) {
    holdingMessages = 1;
    heldLength = 0;
    heldMessages[0] = '\0';
}

void QzTransReleaseMessages(int drop) {
    holdingMessages = 0;
    if (drop) heldLength = 0;
    ReleaseHeldMessages();
}

/* The transport's own sources copy names with bounded strncpy on purpose:
 * the truncation warning is off for them, and only for them. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#define ErrorF TransLog
#define VErrorF TransVLog
#include <X11/Xtrans/transport.c>
#pragma GCC diagnostic pop
#undef ErrorF
#undef VErrorF
