// Measures the server from one raw client on its local socket: the rate of
// pipelined NoOperation requests (100,000 of them, ended by one GetInputFocus
// whose reply marks that all were read and dispatched), the GetInputFocus
// round trip, and 10,000 GetInputFocus requests in flight. The last two are
// measured beside their raw limit in the same run: a peer process on a local
// socket pair that answers each 4-byte message with 32 bytes, at once for
// the round trip, and writing after every ten messages (the server's turn
// length) for the requests in flight. They need an accepted connection
// setup; when the server refuses the setup the figures are skipped.
//
// Usage: bench_server <display number> | bench_server -path <socket path>
// Prints "name value unit" lines like bench_limits; bench/run reads them.

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_io.h"

namespace {

using benchio::now_seconds;
using benchio::report;
using benchio::write_all;
using benchio::read_all;
using benchio::Peer;
using benchio::start_peer;
using benchio::stop_peer;

constexpr int kSamples = 5;
constexpr size_t kNoOps = 100000;
constexpr int kTrips = 20000;
constexpr size_t kInFlight = 10000;
constexpr size_t kTurnLength = 10;         // requests the server serves per turn
constexpr size_t kRequestBytes = 4;        // GetInputFocus
constexpr size_t kReplyBytes = 32;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kNoOperation = 127;

int connect_unix(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.data(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t get16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum class Setup { Accepted, Refused, Broken };

// Sends the connection prefix of a least-significant-byte-first client and
// reads the whole answer.
Setup handshake(int fd) {
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!write_all(fd, prefix, sizeof prefix)) return Setup::Broken;
    unsigned char head[8];
    if (!read_all(fd, head, sizeof head)) return Setup::Broken;
    std::vector<unsigned char> rest(size_t(get16(head + 6)) * 4);
    if (!read_all(fd, rest.data(), rest.size())) return Setup::Broken;
    return head[0] == 1 ? Setup::Accepted : Setup::Refused;
}

// Reads packets until the reply to GetInputFocus; false on anything else.
[[nodiscard]] bool read_focus_reply(int fd) {
    unsigned char packet[32];
    if (!read_all(fd, packet, sizeof packet)) return false;
    if (packet[0] != 1 || get32(packet + 4) != 0) {
        std::fprintf(stderr, "unexpected packet type %u code %u\n", packet[0], packet[1]);
        return false;
    }
    return true;
}

double noop_rate(int fd) {
    std::vector<unsigned char> burst(kNoOps * 4 + 4);
    for (size_t i = 0; i < kNoOps; ++i) {
        unsigned char* r = &burst[i * 4];
        r[0] = kNoOperation;
        r[1] = 0;
        r[2] = 1;
        r[3] = 0;
    }
    unsigned char* last = &burst[kNoOps * 4];
    last[0] = kGetInputFocus;
    last[1] = 0;
    last[2] = 1;
    last[3] = 0;
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        double t0 = now_seconds();
        if (!write_all(fd, burst.data(), burst.size()) || !read_focus_reply(fd)) return -1;
        best = std::min(best, now_seconds() - t0);
    }
    return kNoOps / best;
}

double focus_round_trip(int fd) {
    const unsigned char request[4] = {kGetInputFocus, 0, 1, 0};
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        double t0 = now_seconds();
        for (int i = 0; i < kTrips; ++i) {
            if (!write_all(fd, request, sizeof request) || !read_focus_reply(fd)) return -1;
        }
        best = std::min(best, now_seconds() - t0);
    }
    return best / kTrips;
}

// Sends kInFlight GetInputFocus requests from a second thread while this one
// reads every reply; seconds from the first write to the last reply.
double focus_in_flight(int fd) {
    std::vector<unsigned char> burst(kInFlight * kRequestBytes);
    for (size_t i = 0; i < kInFlight; ++i) {
        unsigned char* r = &burst[i * kRequestBytes];
        r[0] = kGetInputFocus;
        r[1] = 0;
        r[2] = 1;
        r[3] = 0;
    }
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        bool written = false;
        double t0 = now_seconds();
        std::thread writer([&] { written = write_all(fd, burst.data(), burst.size()); });
        bool ok = true;
        for (size_t i = 0; i < kInFlight && ok; ++i) ok = read_focus_reply(fd);
        writer.join();
        if (!ok || !written) return -1;
        best = std::min(best, now_seconds() - t0);
    }
    return best;
}

// ---- The raw limits: a peer process on a local socket pair ---------------------

// Answers every 4-byte message with 32 bytes at once.
void answer_each(int fd) {
    unsigned char request[kRequestBytes];
    unsigned char reply[kReplyBytes] = {1};
    while (read_all(fd, request, sizeof request) && write_all(fd, reply, sizeof reply)) {
    }
}

// Answers 4-byte messages with 32 bytes each, writing the answers of ten
// messages at a time, as the server flushes after a turn of ten requests.
void answer_by_turns(int fd) {
    unsigned char requests[kTurnLength * kRequestBytes];
    unsigned char replies[kTurnLength * kReplyBytes] = {};
    for (size_t i = 0; i < kTurnLength; ++i) replies[i * kReplyBytes] = 1;
    while (read_all(fd, requests, sizeof requests) && write_all(fd, replies, sizeof replies)) {
    }
}

double raw_round_trip() {
    Peer peer;
    if (!start_peer(peer, answer_each)) return -1;
    const unsigned char request[kRequestBytes] = {kGetInputFocus, 0, 1, 0};
    unsigned char reply[kReplyBytes];
    double best = 1e30;
    for (int s = 0; s < kSamples && best > 0; ++s) {
        double t0 = now_seconds();
        for (int i = 0; i < kTrips; ++i) {
            if (!write_all(peer.fd, request, sizeof request) || !read_all(peer.fd, reply, sizeof reply)) {
                best = -1;
                break;
            }
        }
        if (best > 0) best = std::min(best, now_seconds() - t0);
    }
    stop_peer(peer);
    return best > 0 ? best / kTrips : -1;
}

double raw_in_flight() {
    Peer peer;
    if (!start_peer(peer, answer_by_turns)) return -1;
    std::vector<unsigned char> burst(kInFlight * kRequestBytes, 0);
    std::vector<unsigned char> replies(kInFlight * kReplyBytes);
    double best = 1e30;
    for (int s = 0; s < kSamples && best > 0; ++s) {
        bool written = false;
        double t0 = now_seconds();
        std::thread writer([&] { written = write_all(peer.fd, burst.data(), burst.size()); });
        // Read reply by reply, as the server's client does.
        bool ok = true;
        for (size_t i = 0; i < kInFlight && ok; ++i) ok = read_all(peer.fd, &replies[i * kReplyBytes], kReplyBytes);
        writer.join();
        if (!ok || !written) {
            best = -1;
            break;
        }
        best = std::min(best, now_seconds() - t0);
    }
    stop_peer(peer);
    return best;
}

// One line naming the figure, the raw limit and their ratio against the
// target (more than three words, so bench/run prints it as it is).
void compare(const char* what, double server, double raw, double target) {
    if (server <= 0 || raw <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    const double ratio = server / raw;
    std::printf("%s: server %.2f us, raw %.2f us, ratio %.2f (target <= %.1f)%s\n", what, server * 1e6, raw * 1e6,
                ratio, target, ratio <= target ? "" : "  ABOVE TARGET");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    if (argc == 3 && std::strcmp(argv[1], "-path") == 0) {
        path = argv[2];
    } else if (argc == 2) {
        path = std::string("/tmp/.X11-unix/X") + argv[1];
    } else {
        std::fprintf(stderr, "usage: %s <display number> | -path <socket>\n", argv[0]);
        return 2;
    }
    int fd = connect_unix(path);
    if (fd < 0) {
        std::fprintf(stderr, "cannot connect to %s\n", path.c_str());
        return 1;
    }
    switch (handshake(fd)) {
    case Setup::Accepted:
        break;
    case Setup::Refused:
        std::printf("skipped: connection setup not served yet\n");
        close(fd);
        return 0;
    case Setup::Broken:
        std::fprintf(stderr, "connection setup failed\n");
        close(fd);
        return 1;
    }
    report("server_noop_rate", noop_rate(fd), "req/s");
    const double trip = focus_round_trip(fd);
    report("server_focus_round_trip", trip, "s");
    const double inFlight = focus_in_flight(fd);
    report("server_focus_10000_in_flight", inFlight, "s");
    close(fd);

    const double rawTrip = raw_round_trip();
    report("raw_4_to_32_round_trip", rawTrip, "s");
    const double rawInFlight = raw_in_flight();
    report("raw_4_to_32_10000_in_flight", rawInFlight, "s");
    compare("GetInputFocus round trip vs raw 4-to-32-byte round trip", trip, rawTrip, 1.5);
    compare("10,000 GetInputFocus in flight vs raw peer writing every ten", inFlight, rawInFlight, 1.5);
    return 0;
}
