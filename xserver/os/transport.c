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

#include <fcntl.h>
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

/* ---- Listener attempts -------------------------------------------------
 * MakeAllCOTSServerListeners neither closes nor frees the connection record
 * of a listener it could not make: after an address in use (the display
 * number is taken) or any other failure the record and, mostly, its socket
 * would stay behind for every number the search tries. Each transport's
 * CreateListener is therefore wrapped: a failed attempt's record is closed
 * and freed here, before the transport goes on without it. The wrapper also
 * asks the server about the local socket file's path before that listener
 * is made, since the transport would remove whatever stands there. */

typedef int (*CreateListenerProc)(XtransConnInfo, const char*, unsigned int);

/* Each transport's own CreateListener, by its place in Xtransports. */
static CreateListenerProc ownCreateListener[NUMTRANS];
static QzSocketPathJudge judgeSocketPath = NULL;

static int TransportPlace(const Xtransport* transport) {
    for (int i = 0; i < (int)NUMTRANS; i++) {
        if (Xtransports[i].transport == transport) return i;
    }
    return -1;
}

/* Closes and frees the record of a listener that could not be made. After
 * a failed bind or listen the transport has closed the socket already and
 * nothing has been opened since, so a descriptor that is no longer open
 * was that socket: it is not closed again. The record holds no address
 * yet, so closing it removes no socket file. */
static void DiscardAttempt(XtransConnInfo ciptr) {
    if (ciptr->fd >= 0 && fcntl(ciptr->fd, F_GETFD) == -1) ciptr->fd = -1;
    TRANS(Close)(ciptr);
}

/* The verdict on the socket file's path for a listener of this transport
 * on this port, as a CreateListener status: 0 to go on. */
static int SocketPathStatus(int place, const char* port) {
    char path[sizeof(((struct sockaddr_un*)0)->sun_path)];
    if (!judgeSocketPath || Xtransports[place].transport_id != TRANS_SOCKET_UNIX_INDEX ||
        set_sun_path(port, UNIX_PATH, path, 0) != 0) {
        return 0;
    }
    switch (judgeSocketPath(path)) {
    case QZ_SOCKET_PATH_TAKEN: return TRANS_ADDR_IN_USE;
    case QZ_SOCKET_PATH_FAILED: return TRANS_CREATE_LISTENER_FAILED;
    default: return 0;
    }
}

static int WatchedCreateListener(XtransConnInfo ciptr, const char* port, unsigned int flags) {
    const int place = TransportPlace(ciptr->transptr);
    int status = TRANS_CREATE_LISTENER_FAILED;
    if (place >= 0 && ownCreateListener[place]) {
        status = SocketPathStatus(place, port);
        if (status == 0) status = ownCreateListener[place](ciptr, port, flags);
    }
    if (status < 0) DiscardAttempt(ciptr);
    return status;
}

void QzTransWatchListenerAttempts(QzSocketPathJudge judge) {
    judgeSocketPath = judge;
    for (int i = 0; i < (int)NUMTRANS; i++) {
        Xtransport* transport = Xtransports[i].transport;
        if (ownCreateListener[i] || !transport->CreateListener) continue;
        ownCreateListener[i] = transport->CreateListener;
        transport->CreateListener = WatchedCreateListener;
    }
}
