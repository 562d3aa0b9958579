// A client of the OS layer whose connection is one end of a socketpair,
// driven through the real transport (the server end is reopened as a
// transport connection), for the tests of the request reader, the output
// buffers, the wait and the connection code. The test holds the other end.
#ifndef QZ_TESTS_UNIT_OS_TEST_CONN_H
#define QZ_TESTS_UNIT_OS_TEST_CONN_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "core_services.h"
#include "dix/resources.h"
#include "client_records.h"
#include "os/connections.h"
#include "os/client_io.h"
#include "connection_records.h"

namespace ostest {

// The transport's index of the local stream socket kind.
constexpr int kUnixTransportId = 4;

using Bytes = std::vector<unsigned char>;

// Concatenates byte strings.
inline Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A core request: opcode, data byte, 16-bit length in words (little-endian
// unless msb_first), body of length*4-4 bytes filled with the opcode's pattern.
inline Bytes Request(unsigned char opcode, unsigned length_words, bool msb_first = false) {
    Bytes r(length_words ? length_words * 4u : 4u, 0);
    r[0] = opcode;
    r[1] = 0;
    r[2] = static_cast<unsigned char>(msb_first ? length_words >> 8 : length_words);
    r[3] = static_cast<unsigned char>(msb_first ? length_words : length_words >> 8);
    for (size_t i = 4; i < r.size(); i++) r[i] = static_cast<unsigned char>(opcode + i);
    return r;
}

// A request in the big form: length field 0, then a 32-bit length in words
// counting the 8-byte header. Only the header when header_only is set.
inline Bytes BigRequest(unsigned char opcode, unsigned length_words, bool msb_first = false, bool header_only = false) {
    const size_t size = header_only || length_words < 2 ? 8 : size_t{length_words} * 4;
    Bytes r(size, 0);
    r[0] = opcode;
    for (int i = 0; i < 4; i++) {
        const int shift = msb_first ? 24 - 8 * i : 8 * i;
        r[4 + i] = static_cast<unsigned char>(length_words >> shift);
    }
    for (size_t i = 8; i < r.size(); i++) r[i] = static_cast<unsigned char>(opcode + i);
    return r;
}

// One client slot with a socketpair connection.
class TestClient {
public:
    explicit TestClient(int index, bool listen = true) {
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
        peer_ = fds[1];
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        XtransConnInfo trans = _XSERVTransReopenCOTSServer(kUnixTransportId, fds[0], "0");
        if (!trans) {
            close(fds[0]);
            return;
        }
        oc_ = static_cast<ClientConnection*>(Xcalloc(sizeof(ClientConnection)));
        oc_->fd = fds[0];
        oc_->trans_conn = trans;
        record_.index = index;
        record_.osPrivate = oc_;
        record_.clientState = ClientStateRunning;
        clients[index] = &record_;
        if (currentMaxClients <= index) currentMaxClients = index + 1;
        ConnectionTranslation[oc_->fd] = index;
        if (listen) {
            FD_SET(oc_->fd, &AllClients);
            FD_SET(oc_->fd, &AllSockets);
        }
    }

    // The client's resource table, when it has one (the dispatcher makes
    // one for every client when it starts), goes with it, as at the end of
    // a generation.
    ~TestClient() {
        if (record_.osPrivate) CloseDownFileDescriptor(record_.osPrivate);
        if (clients[record_.index] == &record_) {
            FreeClientResources(&record_);
            clients[record_.index] = nullptr;
        }
        if (peer_ >= 0) close(peer_);
        ResetOsBuffers();
    }

    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool ok() const { return oc_ != nullptr && peer_ >= 0; }
    ClientPtr client() { return &record_; }
    ClientConnection* oc() { return record_.osPrivate; }
    int fd() const { return oc_ ? oc_->fd : -1; }
    int peer() const { return peer_; }

    // The peer sends bytes (all of them; the server end is never full here).
    void Send(const Bytes& bytes) { SendRaw(bytes.data(), bytes.size()); }
    void SendRaw(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        while (size > 0) {
            const ssize_t n = write(peer_, p, size);
            if (n <= 0) return;
            p += n;
            size -= static_cast<size_t>(n);
        }
    }

    // What the server wrote and the peer can read now, waiting up to
    // wait_ms for the first byte.
    Bytes Receive(int wait_ms = 0) {
        Bytes out;
        unsigned char chunk[65536];
        for (;;) {
            struct pollfd p {
                peer_, POLLIN, 0
            };
            if (poll(&p, 1, out.empty() ? wait_ms : 0) <= 0) break;
            const ssize_t n = read(peer_, chunk, sizeof chunk);
            if (n <= 0) break;
            out.insert(out.end(), chunk, chunk + n);
        }
        return out;
    }

    void ClosePeer() {
        if (peer_ >= 0) close(peer_);
        peer_ = -1;
    }

    // Forgets the connection after the code under test closed it.
    void Forget() { record_.osPrivate = nullptr; }

private:
    ClientRecord record_{};
    ClientConnection* oc_ = nullptr;
    int peer_ = -1;
};

// Clears the OS layer's shared sets and flags between tests.
inline void ResetOsState() {
    FD_ZERO(&AllSockets);
    FD_ZERO(&AllClients);
    FD_ZERO(&ClientsWithInput);
    FD_ZERO(&LastSelectMask);
    FD_ZERO(&IgnoredClientsWithInput);
    FD_ZERO(&GrabImperviousClients);
    FD_ZERO(&SavedAllSockets);
    FD_ZERO(&SavedAllClients);
    FD_ZERO(&SavedClientsWithInput);
    FD_ZERO(&WellKnownConnections);
    FD_ZERO(&ClientsWriteBlocked);
    FD_ZERO(&OutputPending);
    FD_ZERO(&OutputHeldClients);
    AnyClientsWriteBlocked = FALSE;
    NewOutputPending = FALSE;
    CriticalOutputPending = FALSE;
    GrabInProgress = 0;
    isItTimeToYield = FALSE;
    lastfdesc = kMaxSelectDescriptors;
}

// A client whose transport was accepted from a TCP connection over
// loopback, so its peer is an Internet address. Not in the client table.
class TcpPeerClient {
public:
    explicit TcpPeerClient(int index, ClientState state = ClientStateInitial) {
        listener_ = _XSERVTransOpenCOTSServer("tcp/:0");
        if (!listener_) return;
        // Accept through the transport on a listening socket of our own.
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 1) != 0 ||
            getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(s);
            return;
        }
        dup2(s, _XSERVTransGetConnectionNumber(listener_));
        close(s);
        peer_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(peer_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        int status = 0;
        XtransConnInfo trans = _XSERVTransAccept(listener_, &status);
        if (!trans) return;
        oc_ = static_cast<ClientConnection*>(Xcalloc(sizeof(ClientConnection)));
        oc_->fd = _XSERVTransGetConnectionNumber(trans);
        oc_->trans_conn = trans;
        record_.index = index;
        record_.osPrivate = oc_;
        record_.clientState = state;
    }
    ~TcpPeerClient() {
        if (oc_) {
            _XSERVTransClose(oc_->trans_conn);
            Xfree(oc_);
        }
        if (peer_ >= 0) close(peer_);
        if (listener_) _XSERVTransClose(listener_);
    }
    TcpPeerClient(const TcpPeerClient&) = delete;
    TcpPeerClient& operator=(const TcpPeerClient&) = delete;

    bool ok() const { return oc_ != nullptr; }
    ClientPtr client() { return &record_; }

private:
    XtransConnInfo listener_ = nullptr;
    ClientRecord record_{};
    ClientConnection* oc_ = nullptr;
    int peer_ = -1;
};

}  // namespace ostest

#endif
