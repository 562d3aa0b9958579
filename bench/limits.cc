// Measures this machine's own limits, the figures the server's results are
// judged against: memory fill and copy bandwidth over one 1280x1024 8-bit
// framebuffer, and what a local stream socket between two processes can do
// (32-byte round trip, the round trip of a 4-byte message answered by a
// peer that waits for it in ppoll(), 4 KiB-write throughput,
// 4-byte-message rate).
//
// Each figure is printed as one line "name value unit"; bench/run reads them.
// Every figure is the best of several samples, so a noisy neighbour lowers
// it less.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_io.h"

namespace {

using benchio::now_seconds;
using benchio::Peer;
using benchio::read_all;
using benchio::report;
using benchio::start_peer;
using benchio::stop_peer;
using benchio::write_all;

constexpr size_t kFrameBytes = 1280 * 1024;
constexpr int kSamples = 5;

// Keeps the compiler from dropping stores whose result nothing reads.
void escape(void* p) {
    asm volatile("" : : "g"(p) : "memory");
}

double fill_bandwidth() {
    std::vector<unsigned char> frame(kFrameBytes);
    constexpr int kRounds = 200;
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        double t0 = now_seconds();
        for (int r = 0; r < kRounds; ++r) {
            std::memset(frame.data(), r & 0xFF, frame.size());
            escape(frame.data());
        }
        best = std::min(best, now_seconds() - t0);
    }
    return double(kFrameBytes) * kRounds / best;
}

double copy_bandwidth() {
    std::vector<unsigned char> from(kFrameBytes, 0x5A), to(kFrameBytes);
    constexpr int kRounds = 200;
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        double t0 = now_seconds();
        for (int r = 0; r < kRounds; ++r) {
            from[static_cast<size_t>(r)] = static_cast<unsigned char>(r);
            std::memcpy(to.data(), from.data(), from.size());
            escape(to.data());
        }
        best = std::min(best, now_seconds() - t0);
    }
    return double(kFrameBytes) * kRounds / best;
}

// Echoes 32-byte messages until the socket closes.
void echo_32(int fd) {
    unsigned char msg[32];
    while (read_all(fd, msg, sizeof msg) && write_all(fd, msg, sizeof msg)) {}
}

double round_trip_32() {
    Peer peer;
    if (!start_peer(peer, echo_32)) return -1;
    constexpr int kTrips = 20000;
    unsigned char msg[32] = {1};
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        double t0 = now_seconds();
        for (int i = 0; i < kTrips; ++i) {
            if (!write_all(peer.fd, msg, sizeof msg) || !read_all(peer.fd, msg, sizeof msg)) {
                stop_peer(peer);
                return -1;
            }
        }
        best = std::min(best, now_seconds() - t0);
    }
    stop_peer(peer);
    return best / kTrips;
}

// Reads a 64-bit byte count, drains that many bytes in large reads, answers
// one byte; repeats until the socket closes.
void drain_and_ack(int fd) {
    std::vector<unsigned char> buffer(1 << 16);
    uint64_t total = 0;
    while (read_all(fd, &total, sizeof total)) {
        while (total > 0) {
            ssize_t got = read(fd, buffer.data(), std::min<uint64_t>(buffer.size(), total));
            if (got <= 0) return;
            total -= static_cast<uint64_t>(got);
        }
        unsigned char ack = 1;
        if (!write_all(fd, &ack, 1)) return;
    }
}

// Seconds to move `count` writes of `size` bytes each to the draining peer,
// from the first write until the peer has read them all.
double timed_writes(Peer& peer, size_t size, size_t count) {
    std::vector<unsigned char> chunk(size, 0xA5);
    uint64_t total = uint64_t(size) * count;
    double best = 1e30;
    for (int s = 0; s < kSamples; ++s) {
        if (!write_all(peer.fd, &total, sizeof total)) return -1;
        double t0 = now_seconds();
        for (size_t i = 0; i < count; ++i) {
            if (!write_all(peer.fd, chunk.data(), size)) return -1;
        }
        unsigned char ack;
        if (!read_all(peer.fd, &ack, 1)) return -1;
        best = std::min(best, now_seconds() - t0);
    }
    return best;
}

}  // namespace

int main() {
    report("memset_bandwidth", fill_bandwidth(), "B/s");
    report("memcpy_bandwidth", copy_bandwidth(), "B/s");
    report("socket_round_trip_32", round_trip_32(), "s");
    report("socket_multiplexed_round_trip", benchio::multiplexed_round_trip(20000, kSamples), "s");

    Peer peer;
    if (!start_peer(peer, drain_and_ack)) {
        std::fprintf(stderr, "socketpair/fork failed\n");
        return 1;
    }
    constexpr size_t kLargeWrites = 16384;  // 64 MiB in 4 KiB writes
    double large = timed_writes(peer, 4096, kLargeWrites);
    report("socket_4k_write_throughput", large > 0 ? 4096.0 * kLargeWrites / large : -1, "B/s");
    constexpr size_t kSmallWrites = 200000;  // one write() per 4-byte message
    double small = timed_writes(peer, 4, kSmallWrites);
    report("socket_4byte_message_rate", small > 0 ? kSmallWrites / small : -1, "msg/s");
    stop_peer(peer);
    return 0;
}
