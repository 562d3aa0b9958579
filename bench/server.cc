// Measures the server from one raw client on its local socket: the rate of
// pipelined NoOperation requests (100,000 of them, ended by one GetInputFocus
// whose reply marks that all were read and dispatched), the GetInputFocus
// round trip, 10,000 GetInputFocus requests in flight, and two large
// replies: a full-screen GetImage and XC-MISC GetXIDList of 100,000 and
// 1,000,000 ids, and one SYNC ChangeCounter under 64,000 alarms with
// their events. All but the first are measured beside their raw limit in
// the same run: a peer process on a local socket pair that answers each
// 4-byte message with 32 bytes, at once for the round trip (and, for the
// round trip again, one that waits for each message in ppoll() as a server
// does), and writing
// after every ten messages (the server's turn length) for the requests in
// flight; for the large replies, one that answers with as many bytes as
// the reply in one write (a round trip plus the socket's bulk transfer). They need an accepted connection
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

using benchio::connect_unix;
using benchio::now_seconds;
using benchio::Peer;
using benchio::read_all;
using benchio::report;
using benchio::start_peer;
using benchio::stop_peer;
using benchio::write_all;

constexpr int kSamples = 5;
constexpr size_t kNoOps = 100000;
constexpr int kTrips = 20000;
constexpr size_t kInFlight = 10000;
constexpr size_t kTurnLength = 10;   // requests the server serves per turn
constexpr size_t kRequestBytes = 4;  // GetInputFocus
constexpr size_t kReplyBytes = 32;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kNoOperation = 127;

uint16_t get16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

enum class Setup { Accepted, Refused, Broken };

// The first root window of the accepted setup block.
uint32_t rootWindow = 0;
uint32_t idBase = 0;

// Sends the connection prefix of a least-significant-byte-first client and
// reads the whole answer.
Setup handshake(int fd) {
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (!write_all(fd, prefix, sizeof prefix)) return Setup::Broken;
    unsigned char head[8];
    if (!read_all(fd, head, sizeof head)) return Setup::Broken;
    std::vector<unsigned char> rest(size_t(get16(head + 6)) * 4);
    if (!read_all(fd, rest.data(), rest.size())) return Setup::Broken;
    if (head[0] != 1) return Setup::Refused;
    // The roots follow the fixed part, the padded vendor and the formats.
    const size_t vendor = (size_t(get16(&rest[16])) + 3) / 4 * 4;
    const size_t root = 32 + vendor + size_t(rest[21]) * 8;
    if (root + 4 > rest.size()) return Setup::Broken;
    rootWindow = get32(&rest[root]);
    idBase = get32(&rest[4]);
    return Setup::Accepted;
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

// ---- Large replies ---------------------------------------------------------------

constexpr uint8_t kQueryExtension = 98;
constexpr uint8_t kGetImage = 73;
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr size_t kImageReplyBytes = 32 + size_t(kScreenWidth) * kScreenHeight;
constexpr uint32_t kSmallXIDList = 100000;
constexpr uint32_t kLargeXIDList = 1000000;
constexpr int kLargeSamples = 20;

void put16(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Reads one reply whole into buffer; its size, or 0 on anything else.
size_t read_reply(int fd, std::vector<unsigned char>& buffer) {
    if (buffer.size() < 32) buffer.resize(32);
    if (!read_all(fd, buffer.data(), 32) || buffer[0] != 1) return 0;
    const size_t size = 32 + size_t(get32(&buffer[4])) * 4;
    if (buffer.size() < size) buffer.resize(size);
    if (!read_all(fd, buffer.data() + 32, size - 32)) return 0;
    return size;
}

// The major opcode of an extension, or 0.
int extension_opcode(int fd, const char* name) {
    const size_t length = std::strlen(name);
    std::vector<unsigned char> request(8 + (length + 3) / 4 * 4, 0);
    request[0] = kQueryExtension;
    put16(&request[2], uint32_t(request.size() / 4));
    put16(&request[4], uint32_t(length));
    std::memcpy(&request[8], name, length);
    std::vector<unsigned char> reply;
    if (!write_all(fd, request.data(), request.size()) || read_reply(fd, reply) != 32) return 0;
    return reply[8] ? reply[9] : 0;
}

// Best time of one request and its whole reply of the expected size.
double reply_seconds(int fd, const unsigned char* request, size_t requestBytes, size_t replyBytes, int samples) {
    std::vector<unsigned char> buffer(replyBytes);
    double best = 1e30;
    for (int s = 0; s < samples; ++s) {
        double t0 = now_seconds();
        if (!write_all(fd, request, requestBytes) || read_reply(fd, buffer) != replyBytes) return -1;
        best = std::min(best, now_seconds() - t0);
    }
    return best;
}

double full_screen_image(int fd) {
    unsigned char request[20] = {kGetImage, 2 /* ZPixmap */};
    put16(request + 2, 5);
    put32(request + 4, rootWindow);
    put16(request + 8, 0);
    put16(request + 10, 0);
    put16(request + 12, kScreenWidth);
    put16(request + 14, kScreenHeight);
    put32(request + 16, 0xFFFFFFFF);
    return reply_seconds(fd, request, sizeof request, kImageReplyBytes, kLargeSamples);
}

double xid_list(int fd, int major, uint32_t count) {
    unsigned char request[8] = {uint8_t(major), 2 /* GetXIDList */};
    put16(request + 2, 2);
    put32(request + 4, count);
    return reply_seconds(fd, request, sizeof request, 32 + size_t(count) * 4, kLargeSamples);
}

// SYNC: this client's counter with kAlarms alarms, alarm i waiting for
// i mod 100 with delta 1, so that every ChangeCounter by 100 fires them
// all. Best time from writing ChangeCounter and GetInputFocus to reading
// the last AlarmNotify and the reply.
constexpr uint32_t kAlarms = 64000;
constexpr size_t kAlarmRequestBytes = 40;

// Reads packets until the GetInputFocus reply, events bytes of events first.
[[nodiscard]] bool read_events_then_focus(int fd, size_t events) {
    std::vector<unsigned char> buffer(events * 32);
    return read_all(fd, buffer.data(), buffer.size()) && read_focus_reply(fd);
}

double change_under_alarms(int fd, int major) {
    const uint32_t counter = idBase | 1;
    std::vector<unsigned char> setup(16 + size_t(kAlarms) * kAlarmRequestBytes + 4, 0);
    unsigned char* r = setup.data();
    r[0] = uint8_t(major);
    r[1] = 2;  // CreateCounter, value 0
    put16(r + 2, 4);
    put32(r + 4, counter);
    for (uint32_t i = 0; i < kAlarms; ++i) {
        unsigned char* a = &setup[16 + size_t(i) * kAlarmRequestBytes];
        a[0] = uint8_t(major);
        a[1] = 8;  // CreateAlarm: counter, Absolute, value, PositiveComparison, delta 1
        put16(a + 2, kAlarmRequestBytes / 4);
        put32(a + 4, idBase | (2 + i));
        put32(a + 8, 0x1F);
        put32(a + 12, counter);
        put32(a + 24, i % 100);
        put32(a + 28, 2);
        put32(a + 36, 1);
    }
    setup[setup.size() - 4] = kGetInputFocus;
    setup[setup.size() - 2] = 1;
    // The alarms waiting for 0 fire when they are made.
    if (!write_all(fd, setup.data(), setup.size()) || !read_events_then_focus(fd, (kAlarms + 99) / 100)) return -1;
    unsigned char change[20] = {uint8_t(major), 4};
    put16(change + 2, 4);
    put32(change + 4, counter);
    put32(change + 12, 100);
    change[16] = kGetInputFocus;
    change[18] = 1;
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        double t0 = now_seconds();
        if (!write_all(fd, change, sizeof change) || !read_events_then_focus(fd, kAlarms)) return -1;
        best = std::min(best, now_seconds() - t0);
    }
    return best;
}

// ---- The raw limits: a peer process on a local socket pair ---------------------

// Answers every 4-byte message with 32 bytes at once.
void answer_each(int fd) {
    unsigned char request[kRequestBytes];
    unsigned char reply[kReplyBytes] = {1};
    while (read_all(fd, request, sizeof request) && write_all(fd, reply, sizeof reply)) {}
}

// Answers 4-byte messages with 32 bytes each, writing the answers of ten
// messages at a time, as the server flushes after a turn of ten requests.
void answer_by_turns(int fd) {
    unsigned char requests[kTurnLength * kRequestBytes];
    unsigned char replies[kTurnLength * kReplyBytes] = {};
    for (size_t i = 0; i < kTurnLength; ++i) replies[i * kReplyBytes] = 1;
    while (read_all(fd, requests, sizeof requests) && write_all(fd, replies, sizeof replies)) {}
}

double raw_round_trip() {
    return benchio::peer_round_trip(answer_each, kTrips, kSamples);
}

// The bytes the bulk peer answers each message with (set before it forks).
size_t bulkAnswerBytes = 0;

// Answers every 4-byte message with bulkAnswerBytes bytes in one write, a
// reply head first, as a server writes a large reply.
void answer_in_bulk(int fd) {
    std::vector<unsigned char> answer(bulkAnswerBytes, 0x5A);
    answer[0] = 1;
    put32(&answer[4], uint32_t((bulkAnswerBytes - 32) / 4));
    unsigned char request[kRequestBytes];
    while (read_all(fd, request, sizeof request) && write_all(fd, answer.data(), answer.size())) {}
}

// A raw round trip that brings back bytes bytes: the bound of a request
// whose reply is that large, measured as its client reads it.
double raw_bulk_round_trip(size_t bytes) {
    bulkAnswerBytes = bytes;
    Peer peer;
    if (!start_peer(peer, answer_in_bulk)) return -1;
    const unsigned char request[kRequestBytes] = {kGetImage, 0, 1, 0};
    std::vector<unsigned char> buffer(bytes);
    double best = 1e30;
    for (int s = 0; s < kLargeSamples && best > 0; ++s) {
        double t0 = now_seconds();
        if (!write_all(peer.fd, request, sizeof request) || read_reply(peer.fd, buffer) != bytes) {
            best = -1;
            break;
        }
        best = std::min(best, now_seconds() - t0);
    }
    stop_peer(peer);
    return best > 0 ? best : -1;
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

// One line setting a large reply's time beside its raw bound: the share of
// the bound the server reaches (1 would be the raw socket itself), against
// the target when there is one.
void bound(const char* what, double server, double raw, double target) {
    if (server <= 0 || raw <= 0) {
        std::printf("%s: not measured\n", what);
        return;
    }
    const double share = raw / server;
    std::printf("%s: server %.2f ms, bound %.2f ms, %.2f of the bound", what, server * 1e3, raw * 1e3, share);
    if (target > 0) std::printf(" (target >= %.1f)%s", target, share >= target ? "" : "  BELOW TARGET");
    std::printf("\n");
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
    case Setup::Accepted: break;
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
    const double image = full_screen_image(fd);
    report("server_getimage_full_screen", image, "s");
    const int xcmisc = extension_opcode(fd, "XC-MISC");
    const double smallList = xcmisc ? xid_list(fd, xcmisc, kSmallXIDList) : -1;
    const double largeList = xcmisc ? xid_list(fd, xcmisc, kLargeXIDList) : -1;
    report("server_xidlist_100000", smallList, "s");
    report("server_xidlist_1000000", largeList, "s");
    const int sync = extension_opcode(fd, "SYNC");
    const double alarms = sync ? change_under_alarms(fd, sync) : -1;
    report("server_sync_change_64000_alarms", alarms, "s");
    close(fd);

    const double rawTrip = raw_round_trip();
    report("raw_4_to_32_round_trip", rawTrip, "s");
    const double rawMultiplexedTrip = benchio::multiplexed_round_trip(kTrips, kSamples);
    report("raw_multiplexed_round_trip", rawMultiplexedTrip, "s");
    const double rawInFlight = raw_in_flight();
    report("raw_4_to_32_10000_in_flight", rawInFlight, "s");
    const double rawImage = raw_bulk_round_trip(kImageReplyBytes);
    report("raw_round_trip_1310752_bytes", rawImage, "s");
    const double rawLargeList = raw_bulk_round_trip(32 + size_t(kLargeXIDList) * 4);
    report("raw_round_trip_4000032_bytes", rawLargeList, "s");
    const double rawAlarms = raw_bulk_round_trip(32 + size_t(kAlarms) * 32);
    report("raw_round_trip_2048032_bytes", rawAlarms, "s");
    compare("GetInputFocus round trip vs raw 4-to-32-byte round trip", trip, rawTrip, 1.5);
    compare("GetInputFocus round trip vs raw round trip through ppoll()", trip, rawMultiplexedTrip, 1.1);
    compare("10,000 GetInputFocus in flight vs raw peer writing every ten", inFlight, rawInFlight, 1.5);
    bound("Full-screen GetImage vs raw round trip with 1,310,752 bytes", image, rawImage, 0.7);
    // The list is made by looking up every id of the client's range: its
    // target is to grow linearly with the count, not the socket's rate.
    bound("GetXIDList of 1,000,000 ids vs raw round trip with 4,000,032 bytes", largeList, rawLargeList, 0);
    // Each alarm checks its test, moves its value on and sends its event:
    // bounded by the socket carrying the events, not reached by it.
    bound("ChangeCounter under 64,000 alarms vs raw round trip with 2,048,032 bytes", alarms, rawAlarms, 0);
    if (alarms > 0) std::printf("ChangeCounter under 64,000 alarms: %.0f ns per alarm\n", alarms * 1e9 / kAlarms);
    if (smallList > 0 && largeList > 0) {
        const double growth = largeList / smallList;
        std::printf("GetXIDList of 1,000,000 ids vs 100,000: %.2f ms vs %.2f ms, %.1f times (target <= 12)%s\n",
                    largeList * 1e3, smallList * 1e3, growth, growth <= 12 ? "" : "  ABOVE TARGET");
    } else {
        std::printf("GetXIDList: not measured\n");
    }
    return 0;
}
