// Many servers on one machine: the start of a server that finds display
// numbers taken, and a served client's round trips at a full server while
// connections that send nothing keep arriving.
//
//   bench_farm start <server binary> <work directory> <N>...
//     Holds the TCP ports of displays 1 to N (what a server running there
//     holds first), starts the server and times it from fork() to its
//     display file being closed, for every N given, interleaved over the
//     samples; prints the median of each as farm_start_<N>, and the median
//     of the server's processor time from start to exit (which a loaded
//     machine disturbs less) as farm_start_cpu_<N>. Run it inside
//     private network and mount namespaces (bench/run does), so that no
//     other server takes a number meanwhile.
//
//   bench_farm refusals <display number>
//     Connects clients until the server refuses one as full, then times
//     GetInputFocus round trips of the first client in blocks of one
//     second, alternately with no connection arriving and with 20
//     connections a second that never send a byte; prints the mean and the
//     worst round trip of each condition.
//
// Prints "name value unit" lines like bench_limits; bench/run reads them.

#include <netinet/in.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
using benchio::read_all;
using benchio::report;
using benchio::write_all;

constexpr int kTcpBase = 6000;

// ---- Start-up with numbers taken -----------------------------------------------

constexpr int kStartSamples = 9;

// Listening sockets on the TCP ports of displays 1 to n.
std::vector<int> hold_ports(int n) {
    std::vector<int> held;
    for (int d = 1; d <= n; d++) {
        // Close-on-exec: the server must not start with them open.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(kTcpBase + d));
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
            std::perror("bench_farm: holding a port");
            std::exit(1);
        }
        held.push_back(fd);
    }
    return held;
}

struct StartTime {
    double ready = -1;  // seconds from fork() to the display file's close
    double cpu = -1;    // the server's processor time, start to exit
};

// One start of the server, stopped with SIGTERM once it is ready.
StartTime time_start(const char* server, const std::string& dir) {
    StartTime result;
    const std::string file = dir + "/display";
    unlink(file.c_str());
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir.c_str(), IN_CLOSE_WRITE) < 0) return result;

    const double t0 = now_seconds();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        signal(SIGUSR1, SIG_DFL);
        execl(server, server, "-file", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double& ready = result.ready;
    alignas(inotify_event) char events[4096];
    while (ready < 0) {
        struct pollfd p {
            watch, POLLIN, 0
        };
        if (poll(&p, 1, 10000) <= 0) break;
        const ssize_t n = read(watch, events, sizeof events);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->len && std::strcmp(e->name, "display") == 0) ready = now_seconds() - t0;
            at += static_cast<ssize_t>(sizeof *e + e->len);
        }
    }
    close(watch);
    kill(pid, SIGTERM);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    result.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return result;
}

int start_mode(int argc, char** argv) {
    const char* server = argv[2];
    const std::string dir = argv[3];
    std::vector<int> counts;
    for (int i = 4; i < argc; i++) counts.push_back(std::atoi(argv[i]));
    std::vector<std::vector<double>> ready(counts.size()), cpu(counts.size());
    for (int s = 0; s < kStartSamples; s++) {
        for (size_t c = 0; c < counts.size(); c++) {
            std::vector<int> held = hold_ports(counts[c]);
            const StartTime t = time_start(server, dir);
            for (int fd : held) close(fd);
            if (t.ready < 0) {
                std::fprintf(stderr, "bench_farm: no display file with %d numbers taken\n", counts[c]);
                return 1;
            }
            ready[c].push_back(t.ready);
            cpu[c].push_back(t.cpu);
        }
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (size_t c = 0; c < counts.size(); c++) {
        const std::string n = std::to_string(counts[c]);
        report(("farm_start_" + n).c_str(), median(ready[c]), "s");
        report(("farm_start_cpu_" + n).c_str(), median(cpu[c]), "s");
    }
    return 0;
}

// ---- Round trips at a full server ----------------------------------------------

constexpr uint8_t kGetInputFocus = 43;
constexpr double kBlockSeconds = 1.0;
constexpr int kBlocksPerCondition = 3;
constexpr double kArrivalInterval = 0.05;  // 20 connections a second
constexpr double kSilentHold = 1.0;        // the client side keeps each that long

// Sends a least-significant-byte-first connection prefix and reads the
// answer: 1 accepted, 0 refused, -1 broken.
int handshake(int fd) {
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char head[8];
    if (!write_all(fd, prefix, sizeof prefix) || !read_all(fd, head, sizeof head)) return -1;
    std::vector<unsigned char> rest(size_t(head[6] | head[7] << 8) * 4);
    if (!read_all(fd, rest.data(), rest.size())) return -1;
    return head[0] == 1 ? 1 : 0;
}

bool round_trip(int fd) {
    const unsigned char request[4] = {kGetInputFocus, 0, 1, 0};
    unsigned char reply[32];
    return write_all(fd, request, sizeof request) && read_all(fd, reply, sizeof reply) && reply[0] == 1;
}

struct Trips {
    double total = 0;
    double worst = 0;
    long count = 0;
};

// Round trips for one block; false when the connection broke.
bool measure_block(int fd, Trips& trips) {
    const double end = now_seconds() + kBlockSeconds;
    for (double t = now_seconds(); t < end;) {
        if (!round_trip(fd)) return false;
        const double after = now_seconds();
        trips.total += after - t;
        trips.worst = std::max(trips.worst, after - t);
        trips.count++;
        t = after;
    }
    return true;
}

// Opens a connection that never sends a byte every kArrivalInterval until
// told to stop; each is closed from this side kSilentHold later.
void silent_arrivals(const std::string& path, const std::atomic<bool>& stop) {
    struct Held {
        int fd;
        double until;
    };
    std::vector<Held> held;
    double next = now_seconds();
    while (!stop.load()) {
        const double now = now_seconds();
        if (now >= next) {
            const int fd = connect_unix(path);
            if (fd >= 0) held.push_back({fd, now + kSilentHold});
            next += kArrivalInterval;
        }
        std::erase_if(held, [now](const Held& h) {
            if (h.until > now) return false;
            close(h.fd);
            return true;
        });
        usleep(1000);
    }
    for (const Held& h : held) close(h.fd);
}

int refusals_mode(const char* number) {
    const std::string path = std::string("/tmp/.X11-unix/X") + number;
    std::vector<int> served;
    for (;;) {
        const int fd = connect_unix(path);
        if (fd < 0) {
            std::perror("bench_farm: connect");
            return 1;
        }
        const int answer = handshake(fd);
        if (answer == 1 && served.size() < 256) {
            served.push_back(fd);
            continue;
        }
        close(fd);
        if (answer != 0 || served.empty()) {
            std::fprintf(stderr, "bench_farm: the server did not fill up\n");
            return 1;
        }
        break;
    }
    report("farm_clients_served", double(served.size()), "clients");

    Trips quiet, arriving;
    for (int b = 0; b < kBlocksPerCondition; b++) {
        if (!measure_block(served[0], quiet)) return 1;
        std::atomic<bool> stop{false};
        std::thread arrivals(silent_arrivals, path, std::cref(stop));
        const bool ok = measure_block(served[0], arriving);
        stop = true;
        arrivals.join();
        if (!ok) return 1;
        // The last silent connections are closed by the server before the
        // next quiet block.
        usleep(300000);
    }
    report("farm_trip_quiet_mean", quiet.total / double(quiet.count), "s");
    report("farm_trip_quiet_worst", quiet.worst, "s");
    report("farm_trip_arriving_mean", arriving.total / double(arriving.count), "s");
    report("farm_trip_arriving_worst", arriving.worst, "s");
    report("farm_trip_arriving_count", double(arriving.count), "trips");
    for (int fd : served) close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    if (argc >= 5 && std::strcmp(argv[1], "start") == 0) return start_mode(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "refusals") == 0) return refusals_mode(argv[2]);
    std::fprintf(stderr, "usage: %s start <server> <directory> <N>... | %s refusals <display number>\n", argv[0],
                 argv[0]);
    return 2;
}
