// Shared pieces of the plain (non-Google-Benchmark) benches: a clock, the
// result line bench/run parses, whole-buffer socket I/O, and a peer process
// at the other end of a local socket pair, a connection to a local socket.
#ifndef QZ_BENCH_BENCH_IO_H
#define QZ_BENCH_BENCH_IO_H

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace benchio {

inline double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One result line: name, value, unit.
inline void report(const char* name, double value, const char* unit) {
    std::printf("%s %.6g %s\n", name, value, unit);
    std::fflush(stdout);
}

[[nodiscard]] inline bool write_all(int fd, const void* data, size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t done = write(fd, p, n);
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

[[nodiscard]] inline bool read_all(int fd, void* data, size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        ssize_t done = read(fd, p, n);
        if (done <= 0) return false;
        p += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

// A connected local stream socket to path, or -1.
inline int connect_unix(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.data(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A child process at the other end of a local stream socket pair. The
// child's work is given as a procedure over its end; the parent gets its own.
struct Peer {
    pid_t pid = -1;
    int fd = -1;
};

[[nodiscard]] inline bool start_peer(Peer& peer, void (*child)(int fd)) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    if (pid == 0) {
        close(pair[0]);
        child(pair[1]);
        _exit(0);
    }
    close(pair[1]);
    peer.pid = pid;
    peer.fd = pair[0];
    return true;
}

inline void stop_peer(Peer& peer) {
    close(peer.fd);
    int status = 0;
    waitpid(peer.pid, &status, 0);
}

// Answers every 4-byte message with 32 bytes, waiting for each in ppoll()
// with a signal mask of its own, as a server waits on its connections: one
// ppoll, one read and one write a message, the fewest system calls that
// serve a client among others.
inline void answer_multiplexed(int fd) {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    unsigned char request[4];
    unsigned char reply[32] = {1};
    for (;;) {
        struct pollfd ready = {fd, POLLIN, 0};
        if (ppoll(&ready, 1, nullptr, &mask) != 1) return;
        if (!read_all(fd, request, sizeof request) || !write_all(fd, reply, sizeof reply)) return;
    }
}

// The mean time of a 4-byte message answered with 32 bytes by a peer
// process running answer, best of `samples` runs of `trips`; -1 when the
// peer fails.
inline double peer_round_trip(void (*answer)(int fd), int trips, int samples) {
    Peer peer;
    if (!start_peer(peer, answer)) return -1;
    const unsigned char request[4] = {43, 0, 1, 0};  // GetInputFocus
    unsigned char reply[32];
    double best = 1e30;
    for (int s = 0; s < samples && best > 0; ++s) {
        const double t0 = now_seconds();
        for (int i = 0; i < trips; ++i) {
            if (!write_all(peer.fd, request, sizeof request) || !read_all(peer.fd, reply, sizeof reply)) {
                best = -1;
                break;
            }
        }
        if (best > 0) best = std::min(best, now_seconds() - t0);
    }
    stop_peer(peer);
    return best > 0 ? best / trips : -1;
}

// The same through the peer that waits in ppoll().
inline double multiplexed_round_trip(int trips, int samples) {
    return peer_round_trip(answer_multiplexed, trips, samples);
}

}  // namespace benchio

#endif
