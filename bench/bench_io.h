// Shared pieces of the plain (non-Google-Benchmark) benches: a clock, the
// result line bench/run parses, whole-buffer socket I/O, and a peer process
// at the other end of a local socket pair, a connection to a local socket.
#ifndef QZ_BENCH_BENCH_IO_H
#define QZ_BENCH_BENCH_IO_H

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

}  // namespace benchio

#endif
