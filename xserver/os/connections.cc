#include "os/connections.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core_services.h"
#include "extension_services.h"
#include "os/client_io.h"
#include "os/wait_for_input.h"
#include "os/transport.h"

// ============================================================================
// State
// ============================================================================

fd_set WellKnownConnections;
fd_set AllSockets;
fd_set AllClients;
fd_set ClientsWithInput;
fd_set LastSelectMask;
fd_set EnabledDevices;
fd_set IgnoredClientsWithInput;
fd_set GrabImperviousClients;
fd_set SavedAllSockets;
fd_set SavedAllClients;
fd_set SavedClientsWithInput;
int ConnectionTranslation[kMaxSelectDescriptors];
int lastfdesc = 0;

int GrabInProgress = 0;
CARD32 TimeOutValue = 60000;
int PartialNetwork = 0;

int ListenTransCount = 0;
XtransConnInfo* ListenTransConns = nullptr;
int* ListenTransFds = nullptr;

Bool RunFromSmartParent = FALSE;
pid_t ParentProcess = 0;

// ============================================================================
// Descriptor-set helpers
// ============================================================================

int FdSetCount(const fd_set* set) {
    using namespace fd_set_words;
    int n = 0;
    for (int i = 0; i < kFdWords; i++) n += std::popcount(static_cast<unsigned long>(Words(set)[i]));
    return n;
}

namespace {

ClientConnection* ConnectionOf(ClientPtr client) {
    return client ? client->osPrivate : nullptr;
}

// The client whose connection has descriptor fd, or none.
ClientPtr ClientOfDescriptor(int fd) {
    if (fd < 0 || fd >= kMaxSelectDescriptors) return nullptr;
    const int index = ConnectionTranslation[fd];
    if (index <= 0 || index >= MAXCLIENTS) return nullptr;
    return clients[index];
}

void SignalParentIfWanted() {
    if (RunFromSmartParent && ParentProcess > 0) kill(ParentProcess, SIGUSR1);
}

void CallServerGrabCallbacks(ClientPtr client, int state) {
    if (!CallbackListHasEntries(ServerGrabCallback)) return;
    ServerGrabInfoRec info{client, state};
    CallCallbacks(&ServerGrabCallback, &info);
}

constexpr int kGrabPervious = 2;
constexpr int kGrabImpervious = 3;

constexpr char kMaxClientsReason[] = "Maximum number of clients reached";
constexpr CARD32 kRefusalWaitMs = 200;
constexpr int kRefusalDrainReads = 16;  // at most 8 KiB of setup read away

// A refused connection whose byte-order byte has not come yet. It waits
// beside the clients, never in front of them, until the byte comes or its
// deadline passes; a connection refused while kMaxWaitingRefusals wait is
// closed at once.
struct WaitingRefusal {
    XtransConnInfo trans;
    int fd;
    CARD32 deadline;
};
WaitingRefusal waitingRefusals[kMaxWaitingRefusals];
int waitingRefusalCount = 0;

void CloseTransport(XtransConnInfo trans) {
    _XSERVTransDisconnect(trans);
    _XSERVTransClose(trans);
}

// The directory of the local sockets. Made here, before the transport
// would make it without the sticky bit, so that no local user can remove
// or replace another's socket; an existing directory is left as it is.
// Answers 0 when the directory is there, else the errno of the mkdir()
// that could not make it (EEXIST when something else stands at its path).
constexpr char kSocketDirectory[] = "/tmp/.X11-unix";
constexpr mode_t kSocketDirectoryMode = 01777;

int MakeSocketDirectory() {
    if (mkdir(kSocketDirectory, kSocketDirectoryMode) == 0) {
        // mkdir() applies the umask; the mode is meant whole.
        (void)chmod(kSocketDirectory, kSocketDirectoryMode);
        return 0;
    }
    const int failure = errno;
    struct stat status;
    if (failure == EEXIST && lstat(kSocketDirectory, &status) == 0 && S_ISDIR(status.st_mode)) return 0;
    return failure;
}

// Whether a process listens on the local socket at path: a connection to
// it is accepted, or its queue is full. Only a refusal (nobody listens: its
// server died) or a socket gone meanwhile count as nobody; whatever cannot
// be told counts as somebody, so that the file is left alone.
bool SomebodyListensAt(const char* path) {
    struct sockaddr_un name {};
    name.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof name.sun_path) return true;
    std::memcpy(name.sun_path, path, std::strlen(path));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return true;
    const bool listening = connect(fd, reinterpret_cast<struct sockaddr*>(&name), sizeof name) == 0 ||
                           (errno != ECONNREFUSED && errno != ENOENT);
    close(fd);
    return listening;
}

// The transport removes whatever stands at the socket file's path and
// binds its own socket there. A live socket may belong to a server that
// holds this number unseen by the claim and the TCP port (one in another
// network namespace sharing the socket directory), and a file that is no
// socket is nobody's to remove: either makes the number taken. Only a
// socket nobody listens on, left by a server that died, is replaced.
QzSocketPath JudgeSocketPath(const char* path) {
    if (const int failure = MakeSocketDirectory()) {
        ErrorF("mkdir(%s) failed, errno = %d\n", kSocketDirectory, failure);
        return QZ_SOCKET_PATH_FAILED;
    }
    struct stat status;
    // Nothing there, or nothing that can be looked at: the transport's own
    // attempt meets the same.
    if (lstat(path, &status) != 0) return QZ_SOCKET_PATH_FREE;
    if (!S_ISSOCK(status.st_mode) || SomebodyListensAt(path)) return QZ_SOCKET_PATH_TAKEN;
    return QZ_SOCKET_PATH_FREE;
}

// A display number's claim: an abstract local socket bound for as long as
// one server makes that number's listeners. Without it two servers
// searching at once can both bind TCP 6000+N (the listener sets
// SO_REUSEADDR), and the one whose listen() comes second loses its TCP
// listener but makes the local ones, an incomplete set that stops it. A
// number claimed by another server is passed over as taken. The kernel
// drops the claim with the socket, also when its holder dies.
class DisplayNumberClaim {
public:
    explicit DisplayNumberClaim(const char* port) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return;  // no descriptor to spare: search unclaimed, as before
        struct sockaddr_un name {};
        name.sun_family = AF_UNIX;
        const int length =
            std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "qzgfxsvr/display-search/%s", port);
        const socklen_t size = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + length);
        if (bind(fd_, reinterpret_cast<struct sockaddr*>(&name), size) != 0) {
            busy_ = errno == EADDRINUSE;
            close(fd_);
            fd_ = -1;
        }
    }
    ~DisplayNumberClaim() {
        if (fd_ >= 0) close(fd_);
    }
    DisplayNumberClaim(const DisplayNumberClaim&) = delete;
    DisplayNumberClaim& operator=(const DisplayNumberClaim&) = delete;

    // Another server is making this number's listeners now.
    bool Busy() const { return busy_; }

private:
    int fd_ = -1;
    bool busy_ = false;
};

// The local socket file of this server's listeners, known by its path and
// its identity on disk, so that a file put at the same path later by
// another server is never the one removed.
struct OwnSocketFile {
    bool known = false;
    char path[sizeof(sockaddr_un::sun_path) + 1];
    dev_t device;
    ino_t inode;
};
OwnSocketFile ownSocketFile;

// Notes the socket file of the listeners: the path a non-abstract local
// listener is bound to.
void NoteOwnSocketFile(const XtransConnInfo* conns, int count) {
    ownSocketFile.known = false;
    for (int i = 0; i < count; i++) {
        struct sockaddr_un bound {};
        socklen_t length = sizeof bound;
        const int fd = _XSERVTransGetConnectionNumber(conns[i]);
        if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&bound), &length) != 0 || bound.sun_family != AF_UNIX ||
            length <= offsetof(struct sockaddr_un, sun_path) || bound.sun_path[0] == '\0') {
            continue;
        }
        const size_t pathLength =
            std::min(static_cast<size_t>(length - offsetof(struct sockaddr_un, sun_path)), sizeof bound.sun_path);
        std::memcpy(ownSocketFile.path, bound.sun_path, pathLength);
        ownSocketFile.path[pathLength] = '\0';
        struct stat status;
        if (lstat(ownSocketFile.path, &status) == 0 && S_ISSOCK(status.st_mode)) {
            ownSocketFile.known = true;
            ownSocketFile.device = status.st_dev;
            ownSocketFile.inode = status.st_ino;
        }
        return;
    }
}

}  // namespace

// ============================================================================
// Listeners
// ============================================================================

void RemoveOwnSocketFile() {
    if (!ownSocketFile.known) return;
    ownSocketFile.known = false;
    struct stat status;
    if (lstat(ownSocketFile.path, &status) == 0 && S_ISSOCK(status.st_mode) && status.st_dev == ownSocketFile.device &&
        status.st_ino == ownSocketFile.inode) {
        unlink(ownSocketFile.path);
    }
}

int CreateWellKnownSockets() {
    FD_ZERO(&AllSockets);
    FD_ZERO(&AllClients);
    FD_ZERO(&LastSelectMask);
    FD_ZERO(&ClientsWithInput);
    for (int& index : ConnectionTranslation) index = 0;

    const long openMax = sysconf(_SC_OPEN_MAX);
    lastfdesc =
        openMax > 0 && openMax - 1 < kMaxSelectDescriptors ? static_cast<int>(openMax - 1) : kMaxSelectDescriptors;

    FD_ZERO(&WellKnownConnections);
    char port[32];
    std::snprintf(port, sizeof port, "%d", std::atoi(display));

    int partial = 0;
    ListenTransCount = 0;
    ListenTransConns = nullptr;
    const DisplayNumberClaim claim(port);
    if (claim.Busy()) return -1;
    // A number given up must leave nothing of its attempt behind, or every
    // number tried would cost the server a descriptor and some memory.
    QzTransWatchListenerAttempts(JudgeSocketPath);
    QzTransHoldMessages();
    const int made = _XSERVTransMakeAllCOTSServerListeners(port, &partial, &ListenTransCount, &ListenTransConns);
    // A failure with no listener is an address in use: another server holds
    // the number, the search goes on, and the transport's lines about it
    // would only read as failures. Any other outcome is logged as it was.
    QzTransReleaseMessages(made < 0 && ListenTransCount == 0);
    const bool listening = made >= 0 && ListenTransCount >= 1;
    if (!listening) ListenTransCount = 0;
    if (listening) {
        // From here on the file is this server's to remove, even when the
        // listener set turns out incomplete.
        NoteOwnSocketFile(ListenTransConns, ListenTransCount);
        if (!PartialNetwork && partial) FatalError("Failed to establish all listening sockets");
        ListenTransFds = static_cast<int*>(Xalloc(sizeof(int) * static_cast<size_t>(ListenTransCount)));
        if (!ListenTransFds) FatalError("Failed to create listening socket array");
        for (int i = 0; i < ListenTransCount; i++) {
            const int fd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
            // A listener the wait cannot watch would never be accepted on:
            // the server would report ready and serve nobody.
            if (fd < 0 || fd >= kMaxSelectDescriptors) {
                FatalError("Listening socket descriptor %d is beyond the %d descriptors the wait watches", fd,
                           kMaxSelectDescriptors);
            }
            ListenTransFds[i] = fd;
            // Accepting runs from the work queue some time after select()
            // saw the listener ready: never let accept() block the server.
            _XSERVTransSetOption(ListenTransConns[i], TRANS_NONBLOCKING, 1);
            FdSetAdd(&WellKnownConnections, fd);
            if (!_XSERVTransIsLocal(ListenTransConns[i])) DefineSelf(fd);
        }
    }
    if (FdSetIsEmpty(&WellKnownConnections)) return -1;

    OsSignal(SIGPIPE, SIG_IGN);
    for (const ServerSignalHandler& s : kServerSignalHandlers) OsSignal(s.signal, s.handler);
    HoldServerSignals();
    AllSockets = WellKnownConnections;
    ResetHosts(display);

    if (OsSignal(SIGUSR1, SIG_IGN) == SIG_IGN) RunFromSmartParent = TRUE;
    ParentProcess = getppid();
    SignalParentIfWanted();
    return 0;
}

void ResetWellKnownSockets() {
    ResetOsBuffers();
    // A local listener whose socket was removed is made again, and with it
    // the directory if that went too.
    (void)MakeSocketDirectory();
    bool renewed = false;
    for (int i = 0; i < ListenTransCount;) {
        const int status = _XSERVTransResetListener(ListenTransConns[i]);
        if (status == TRANS_RESET_FAILURE) {
            // The listener is gone: the last one takes its place.
            FdSetRemove(&WellKnownConnections, ListenTransFds[i]);
            FdSetRemove(&AllSockets, ListenTransFds[i]);
            ListenTransCount--;
            ListenTransConns[i] = ListenTransConns[ListenTransCount];
            ListenTransFds[i] = ListenTransFds[ListenTransCount];
            continue;
        }
        if (status == TRANS_RESET_NEW_FD) {
            renewed = true;
            FdSetRemove(&WellKnownConnections, ListenTransFds[i]);
            FdSetRemove(&AllSockets, ListenTransFds[i]);
            const int fd = _XSERVTransGetConnectionNumber(ListenTransConns[i]);
            ListenTransFds[i] = fd;
            _XSERVTransSetOption(ListenTransConns[i], TRANS_NONBLOCKING, 1);
            FdSetAdd(&WellKnownConnections, fd);
            FdSetAdd(&AllSockets, fd);
        }
        i++;
    }
    // A local listener made again has a new socket file; an unchanged one
    // keeps the file noted when it was made.
    if (renewed) NoteOwnSocketFile(ListenTransConns, ListenTransCount);
    ResetAuthorization();
    ResetHosts(display);
    SignalParentIfWanted();
}

XtransConnInfo lookup_trans_conn(int fd) {
    for (int i = 0; i < ListenTransCount; i++) {
        if (ListenTransFds[i] == fd) return ListenTransConns[i];
    }
    return nullptr;
}

// ============================================================================
// Accepting and refusing
// ============================================================================

Bool EstablishNewConnections(ClientPtr, pointer closure) {
    fd_set ready;
    FdSetIntersect(&ready, static_cast<const fd_set*>(closure), &WellKnownConnections);
    if (FdSetIsEmpty(&ready)) return TRUE;

    const CARD32 now = GetTimeInMillis();

    // Connections still in setup past the time-out are closed now.
    for (int i = 1; i < currentMaxClients; i++) {
        ClientPtr client = clients[i];
        ClientConnection* oc = ConnectionOf(client);
        if (oc && oc->conn_time != 0 && now - oc->conn_time >= TimeOutValue) CloseDownClient(client);
    }

    for (int fd = 0; fd < FD_SETSIZE; fd++) {
        if (!FD_ISSET(fd, &ready)) continue;
        XtransConnInfo listener = lookup_trans_conn(fd);
        if (!listener) continue;
        int status = 0;
        XtransConnInfo trans = _XSERVTransAccept(listener, &status);
        if (!trans) continue;
        _XSERVTransSetOption(trans, TRANS_NONBLOCKING, 1);
        const int newfd = _XSERVTransGetConnectionNumber(trans);
        if (!AllocNewConnection(trans, newfd, now)) RefuseConnection(trans, now);
    }
    return TRUE;
}

ClientPtr AllocNewConnection(XtransConnInfo trans_conn, int fd, CARD32 conn_time) {
    if (fd < 0 || fd >= lastfdesc || fd >= kMaxSelectDescriptors) return nullptr;

    auto* oc = static_cast<ClientConnection*>(Xalloc(sizeof(ClientConnection)));
    if (!oc) return nullptr;
    oc->fd = fd;
    oc->input = nullptr;
    oc->output = nullptr;
    oc->auth_id = None;
    oc->conn_time = conn_time;
    oc->trans_conn = trans_conn;
    oc->output_limits = OutputLimitState{};
    oc->past_output_limit = false;

    ClientPtr client = NextAvailableClient(oc);
    if (!client) {
        Xfree(oc);
        return nullptr;
    }
    ConnectionTranslation[fd] = client->index;
    if (GrabInProgress) {
        FD_SET(fd, &SavedAllClients);
        FD_SET(fd, &SavedAllSockets);
    } else {
        FD_SET(fd, &AllClients);
        FD_SET(fd, &AllSockets);
    }
    return client;
}

void BuildRefusalPrefix(char byte_order, int reason_length, unsigned char out[8]) {
    const bool clientBig = byte_order == 'B';
    auto put16 = [clientBig](unsigned char* p, unsigned value) {
        if (clientBig) {
            p[0] = static_cast<unsigned char>(value >> 8);
            p[1] = static_cast<unsigned char>(value);
        } else {
            p[0] = static_cast<unsigned char>(value);
            p[1] = static_cast<unsigned char>(value >> 8);
        }
    };
    out[0] = 0;  // failed
    out[1] = static_cast<unsigned char>(reason_length);
    put16(out + 2, X_PROTOCOL);
    put16(out + 4, X_PROTOCOL_REVISION);
    put16(out + 6, static_cast<unsigned>((reason_length + 3) / 4));
}

Bool ErrorConnMax(XtransConnInfo trans_conn) {
    char byteOrder = 0;
    const int got = _XSERVTransRead(trans_conn, &byteOrder, 1);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return FALSE;
    if (got != 1 || (byteOrder != 'l' && byteOrder != 'B')) return TRUE;

    constexpr int kReasonLength = sizeof kMaxClientsReason - 1;  // 33
    unsigned char prefix[8];
    BuildRefusalPrefix(byteOrder, kReasonLength, prefix);
    static const char kPad[3] = {0, 0, 0};
    struct iovec iov[3];
    iov[0].iov_base = prefix;
    iov[0].iov_len = sizeof prefix;
    iov[1].iov_base = const_cast<char*>(kMaxClientsReason);
    iov[1].iov_len = kReasonLength;
    iov[2].iov_base = const_cast<char*>(kPad);
    iov[2].iov_len = pad_to_4(kReasonLength) - kReasonLength;
    (void)_XSERVTransWritev(trans_conn, iov, 3);

    // Closing a socket with unread input resets the connection, and the
    // peer may then lose the refusal: read away what the client already
    // sent (the rest of its setup) without waiting for more.
    char scratch[512];
    for (int i = 0; i < kRefusalDrainReads; i++) {
        if (_XSERVTransRead(trans_conn, scratch, sizeof scratch) <= 0) break;
    }
    return TRUE;
}

void RefuseConnection(XtransConnInfo trans_conn, CARD32 now) {
    // The byte-order byte usually came with the connection.
    if (!ErrorConnMax(trans_conn) && waitingRefusalCount < kMaxWaitingRefusals) {
        waitingRefusals[waitingRefusalCount++] = {trans_conn, _XSERVTransGetConnectionNumber(trans_conn),
                                                  now + kRefusalWaitMs};
        return;
    }
    _XSERVTransClose(trans_conn);
}

int ServeWaitingRefusals() {
    if (waitingRefusalCount == 0) return -1;
    // The descriptors may lie beyond those the wait selects on: they get a
    // look of their own that never waits.
    struct pollfd looks[kMaxWaitingRefusals];
    for (int i = 0; i < waitingRefusalCount; i++) looks[i] = {waitingRefusals[i].fd, POLLIN, 0};
    if (poll(looks, static_cast<nfds_t>(waitingRefusalCount), 0) < 0) {
        for (int i = 0; i < waitingRefusalCount; i++) looks[i].revents = 0;
    }
    const CARD32 now = GetTimeInMillis();
    int nearest = -1;
    int kept = 0;
    for (int i = 0; i < waitingRefusalCount; i++) {
        const WaitingRefusal refusal = waitingRefusals[i];
        const bool done = looks[i].revents != 0 && ErrorConnMax(refusal.trans);
        const auto left = static_cast<INT32>(refusal.deadline - now);
        if (done || left <= 0) {
            _XSERVTransClose(refusal.trans);
            continue;
        }
        if (nearest < 0 || left < nearest) nearest = left;
        waitingRefusals[kept++] = refusal;
    }
    waitingRefusalCount = kept;
    return nearest;
}

int WaitingRefusalDescriptors(int* fds) {
    for (int i = 0; i < waitingRefusalCount; i++) fds[i] = waitingRefusals[i].fd;
    return waitingRefusalCount;
}

// ============================================================================
// Closing
// ============================================================================

void CloseDownFileDescriptor(ClientConnection* oc) {
    const int fd = oc->fd;
    if (oc->trans_conn) {
        CloseTransport(oc->trans_conn);
        oc->trans_conn = nullptr;
    }
    FreeOsBuffers(oc);
    FdSetRemove(&AllSockets, fd);
    FdSetRemove(&AllClients, fd);
    FdSetRemove(&ClientsWithInput, fd);
    FdSetRemove(&GrabImperviousClients, fd);
    FdSetRemove(&IgnoredClientsWithInput, fd);
    if (GrabInProgress) {
        FdSetRemove(&SavedAllSockets, fd);
        FdSetRemove(&SavedAllClients, fd);
        FdSetRemove(&SavedClientsWithInput, fd);
    }
    FdSetRemove(&ClientsWriteBlocked, fd);
    if (FdSetIsEmpty(&ClientsWriteBlocked)) AnyClientsWriteBlocked = FALSE;
    FdSetRemove(&OutputPending, fd);
    FdSetRemove(&OutputHeldClients, fd);
    if (fd >= 0 && fd < kMaxSelectDescriptors) ConnectionTranslation[fd] = 0;
    Xfree(oc);
}

void CloseDownConnection(ClientPtr client) {
    ClientConnection* oc = ConnectionOf(client);
    if (!oc) return;
    if (oc->output && oc->output->count) FlushClient(client, oc, nullptr, 0);
    CloseDownFileDescriptor(oc);
    client->osPrivate = nullptr;
    if (auditTrailLevel > 1) AuditF("client %d disconnected\n", client->index);
    // The notice counts the connections that remain.
    QzNotifyGateway(0);
}

void CheckConnections() {
    for (int fd = 0; fd < kMaxSelectDescriptors; fd++) {
        if (!FD_ISSET(fd, &AllClients)) continue;
        fd_set probe;
        FD_ZERO(&probe);
        FD_SET(fd, &probe);
        struct timeval zero {
            0, 0
        };
        int result;
        do {
            result = select(fd + 1, &probe, nullptr, nullptr, &zero);
        } while (result < 0 && errno == EINTR);
        if (result < 0) {
            if (ClientPtr client = ClientOfDescriptor(fd)) {
                CloseDownClient(client);
            } else {
                FD_CLR(fd, &AllClients);
                FD_CLR(fd, &AllSockets);
            }
        }
    }
}

// ============================================================================
// Authorization and audit
// ============================================================================

const char* ClientAuthorized(ClientPtr client, unsigned int proto_n, const char* auth_proto, unsigned int string_n,
                             const char* auth_string) {
    ClientConnection* oc = ConnectionOf(client);
    if (!oc) return "Client is not authorized to connect to Server";

    const char* reason = nullptr;
    XID auth_id = CheckAuthorization(proto_n, auth_proto, string_n, auth_string, client, &reason);

    if (auth_id == static_cast<XID>(~0L)) {
        int family = 0;
        int length = 0;
        Xtransaddr* address = nullptr;
        if (oc->trans_conn && _XSERVTransGetPeerAddr(oc->trans_conn, &family, &length, &address) >= 0) {
            const auto* peer = reinterpret_cast<const struct sockaddr*>(address);
            if (InvalidHost(address, length)) {
                AuthAudit(client, FALSE, peer, length, proto_n, auth_proto, static_cast<int>(auth_id));
            } else {
                auth_id = 0;
                if (auditTrailLevel > 1) {
                    AuthAudit(client, TRUE, peer, length, proto_n, auth_proto, static_cast<int>(auth_id));
                }
            }
            std::free(address);
        }
        if (auth_id == static_cast<XID>(~0L)) return reason ? reason : "Client is not authorized to connect to Server";
    } else if (auditTrailLevel > 1) {
        int family = 0;
        int length = 0;
        Xtransaddr* address = nullptr;
        if (oc->trans_conn && _XSERVTransGetPeerAddr(oc->trans_conn, &family, &length, &address) >= 0) {
            AuthAudit(client, TRUE, reinterpret_cast<const struct sockaddr*>(address), length, proto_n, auth_proto,
                      static_cast<int>(auth_id));
            std::free(address);
        }
    }

    oc->auth_id = auth_id;
    oc->conn_time = 0;  // the setup time-out no longer applies
    if (CallbackListHasEntries(ClientStateCallback)) XagCallClientStateChange(client);
    return nullptr;
}

void AuthAudit(ClientPtr client, Bool letin, const struct sockaddr* address, int length, unsigned int proto_n,
               const char* auth_proto, int auth_id) {
    char peer[128];
    if (length <= 0 || !address || address->sa_family == AF_UNSPEC || address->sa_family == AF_UNIX) {
        std::snprintf(peer, sizeof peer, "%s", "local host");
    } else if (address->sa_family == AF_INET && length >= static_cast<int>(sizeof(struct sockaddr_in))) {
        struct sockaddr_in in;
        std::memcpy(&in, address, sizeof in);
        char dotted[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &in.sin_addr, dotted, sizeof dotted);
        std::snprintf(peer, sizeof peer, "IP %s port %d", dotted, static_cast<int>(ntohs(in.sin_port)));
    } else {
        std::snprintf(peer, sizeof peer, "%s", "unknown address");
    }

    if (letin) {
        AuditF("client %d connected from %s\n", client->index, peer);
    } else {
        AuditF("client %d rejected from %s\n", client->index, peer);
    }
    if (proto_n) AuditF("  Auth name: %.*s ID: %d\n", static_cast<int>(proto_n), auth_proto, auth_id);
}

XID AuthorizationIDOfClient(ClientPtr client) {
    ClientConnection* oc = ConnectionOf(client);
    return oc ? oc->auth_id : None;
}

// ============================================================================
// Server grab, ignoring and attending
// ============================================================================

void OnlyListenToOneClient(ClientPtr client) {
    ClientConnection* oc = ConnectionOf(client);
    if (!oc || GrabInProgress) return;
    const int fd = oc->fd;

    // Pending input: keep the impervious clients' and the grabber's.
    SavedClientsWithInput = ClientsWithInput;
    FdSetIntersect(&ClientsWithInput, &ClientsWithInput, &GrabImperviousClients);
    if (FdSetHas(&SavedClientsWithInput, fd)) {
        FdSetRemove(&SavedClientsWithInput, fd);
        FdSetAdd(&ClientsWithInput, fd);
    }
    FdSetDifference(&SavedClientsWithInput, &SavedClientsWithInput, &GrabImperviousClients);

    // Sockets: listen to the grabber and the impervious clients only.
    SavedAllSockets = AllSockets;
    SavedAllClients = AllClients;
    FdSetDifference(&AllSockets, &AllSockets, &AllClients);
    FdSetIntersect(&AllClients, &AllClients, &GrabImperviousClients);
    if (FdSetHas(&SavedAllClients, fd)) {
        FdSetRemove(&SavedAllClients, fd);
        FdSetAdd(&AllClients, fd);
    }
    FdSetDifference(&SavedAllClients, &SavedAllClients, &GrabImperviousClients);
    FdSetUnion(&AllSockets, &AllSockets, &AllClients);
    GrabInProgress = client->index;
}

void ListenToAllClients() {
    if (!GrabInProgress) return;
    FdSetUnion(&AllSockets, &AllSockets, &SavedAllSockets);
    FdSetUnion(&AllClients, &AllClients, &SavedAllClients);
    FdSetUnion(&ClientsWithInput, &ClientsWithInput, &SavedClientsWithInput);
    GrabInProgress = 0;
}

void IgnoreClient(ClientPtr client) {
    ClientConnection* oc = ConnectionOf(client);
    isItTimeToYield = TRUE;
    if (!oc) return;
    const int fd = oc->fd;
    if (!GrabInProgress || FdSetHas(&AllClients, fd)) {
        if (FdSetHas(&ClientsWithInput, fd)) {
            FdSetAdd(&IgnoredClientsWithInput, fd);
        } else {
            FdSetRemove(&IgnoredClientsWithInput, fd);
        }
        FdSetRemove(&ClientsWithInput, fd);
        FdSetRemove(&AllSockets, fd);
        FdSetRemove(&AllClients, fd);
        FdSetRemove(&LastSelectMask, fd);
    } else {
        if (FdSetHas(&SavedClientsWithInput, fd)) {
            FdSetAdd(&IgnoredClientsWithInput, fd);
        } else {
            FdSetRemove(&IgnoredClientsWithInput, fd);
        }
        FdSetRemove(&SavedClientsWithInput, fd);
        FdSetRemove(&SavedAllSockets, fd);
        FdSetRemove(&SavedAllClients, fd);
    }
}

void AttendClient(ClientPtr client) {
    ClientConnection* oc = ConnectionOf(client);
    if (!oc) return;
    const int fd = oc->fd;
    if (!GrabInProgress || GrabInProgress == client->index || FdSetHas(&GrabImperviousClients, fd)) {
        FdSetAdd(&AllClients, fd);
        FdSetAdd(&AllSockets, fd);
        FdSetAdd(&LastSelectMask, fd);
        if (FdSetHas(&IgnoredClientsWithInput, fd)) FdSetAdd(&ClientsWithInput, fd);
    } else {
        FdSetAdd(&SavedAllClients, fd);
        FdSetAdd(&SavedAllSockets, fd);
        if (FdSetHas(&IgnoredClientsWithInput, fd)) FdSetAdd(&SavedClientsWithInput, fd);
    }
}

void MakeClientGrabImpervious(ClientPtr client) {
    ClientConnection* oc = ConnectionOf(client);
    if (!oc) return;
    FdSetAdd(&GrabImperviousClients, oc->fd);
    CallServerGrabCallbacks(client, kGrabImpervious);
}

void MakeClientGrabPervious(ClientPtr client) {
    ClientConnection* oc = ConnectionOf(client);
    if (!oc) return;
    const int fd = oc->fd;
    FdSetRemove(&GrabImperviousClients, fd);
    if (GrabInProgress && GrabInProgress != client->index) {
        if (FdSetHas(&ClientsWithInput, fd)) {
            FdSetAdd(&SavedClientsWithInput, fd);
            FdSetRemove(&ClientsWithInput, fd);
        }
        FdSetRemove(&AllSockets, fd);
        FdSetRemove(&AllClients, fd);
        FdSetAdd(&SavedAllSockets, fd);
        FdSetAdd(&SavedAllClients, fd);
        isItTimeToYield = TRUE;
    }
    CallServerGrabCallbacks(client, kGrabPervious);
}

void AddEnabledDevice(int fd) {
    FdSetAdd(&EnabledDevices, fd);
    FdSetAdd(&AllSockets, fd);
}

void RemoveEnabledDevice(int fd) {
    FdSetRemove(&EnabledDevices, fd);
    FdSetRemove(&AllSockets, fd);
}

// ============================================================================
// Gateway notice and display file
// ============================================================================

namespace {

constexpr size_t kHostNameBytes = 512;    // host names up to 511 characters
constexpr size_t kNoticeFixedBytes = 45;  // the notice is the name's length + 45 bytes

void PutBig32(unsigned char* p, CARD32 value) {
    p[0] = static_cast<unsigned char>(value >> 24);
    p[1] = static_cast<unsigned char>(value >> 16);
    p[2] = static_cast<unsigned char>(value >> 8);
    p[3] = static_cast<unsigned char>(value);
}

}  // namespace

void BuildDisplayName(char* out, size_t size, const char* host) {
    std::snprintf(out, size, "%s:%d.0", host, std::atoi(display));
}

size_t BuildGatewayNotice(const char* name, int count, unsigned char* out) {
    const auto length = static_cast<CARD32>(std::strlen(name));
    // The words after the length are the same in every notice, but for the
    // client count at offset 32 and the name's length at offset 40.
    const CARD32 words[] = {length + 41, 4, 3, 1, 25, 4, 2, 1, static_cast<CARD32>(count), 2, length + 1};
    unsigned char* p = out;
    for (CARD32 word : words) {
        PutBig32(p, word);
        p += 4;
    }
    std::memcpy(p, name, length + 1);
    return length + kNoticeFixedBytes;
}

void QzNotifyGateway(int failure) {
    char host[kHostNameBytes];
    if (gethostname(host, sizeof host) != 0) host[0] = '\0';
    host[sizeof host - 1] = '\0';
    char name[kHostNameBytes + 32];
    BuildDisplayName(name, sizeof name, host);

    const struct hostent* entry = gethostbyname(host);
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list[0]) return;
    struct in_addr address;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);

    // The connections listened to now: during a grab the grabber and the
    // impervious clients, never the ignored ones.
    const int count = failure ? -1 : FdSetCount(&AllClients);

    const struct servent* service = getservbyname("kqgtwy", "tcp");
    if (!service) return;

    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    struct sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = static_cast<in_port_t>(service->s_port);  // already in network order
    to.sin_addr = address;
    if (connect(fd, reinterpret_cast<const struct sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return;
    }
    const size_t size = std::strlen(name) + kNoticeFixedBytes;
    auto* message = static_cast<unsigned char*>(Xalloc(size));
    if (!message) {
        close(fd);
        return;
    }
    const size_t length = BuildGatewayNotice(name, count, message);
    // One write, result not examined; a vanished gateway must not raise SIGPIPE.
    (void)send(fd, message, length, MSG_NOSIGNAL);
    Xfree(message);
    shutdown(fd, SHUT_RDWR);
    close(fd);
}

void QzCreateDisplayfile(char* path) {
    if (!path || !path[0]) return;
    // A file that cannot be written is reported with the system's reason,
    // so that a program waiting for it learns why; start-up goes on.
    int failure = 0;
    if (FILE* file = std::fopen(path, "w")) {
        char host[1025];
        int written;
        errno = 0;
        if (gethostname(host, sizeof host) == 0) {
            host[sizeof host - 1] = '\0';
            written = std::fprintf(file, "%s:%d.0\n", host, std::atoi(display));
        } else {
            written = std::fprintf(file, ":%d.0\n", std::atoi(display));
        }
        if (written < 0 || std::fflush(file) != 0) failure = errno ? errno : EIO;
        if (std::fclose(file) != 0 && !failure) failure = errno ? errno : EIO;
    } else {
        failure = errno;
    }
    if (failure) ErrorF("Cannot write the display file %s: %s\n", path, std::strerror(failure));
    // Written once per process: main hands the same path every generation.
    path[0] = '\0';
}

Bool ClientPeerIdentity(ClientPtr client, uid_t* uid, gid_t* gid) {
    if (!client || !client->osPrivate) return FALSE;
    const int fd = client->osPrivate->fd;
    // Only a Unix-domain peer has credentials the kernel vouches for.
    struct sockaddr_storage local {};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<struct sockaddr*>(&local), &length) != 0 || local.ss_family != AF_UNIX)
        return FALSE;
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) return FALSE;
    *uid = credentials.uid;
    *gid = credentials.gid;
    return TRUE;
}
