// Full-screen MIT-SHM GetImage from one raw client on the local socket,
// beside memcpy of the same 1,310,720 bytes in the same run. Starts the
// built server next to this program (../qzgfxsvr), attaches one segment of
// the screen's size and waits for each reply before sending the next
// request, so every iteration is one complete round trip with the copy of
// the whole screen into the segment.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures the round trip a client pays for a full-screen shared-memory image, with a plain memory
// copy as its yardstick. ShmSession::Start launches the server, learns its display number from a
// file, performs the X11 handshake by hand and shares a segment. The timed loop then reuses one
// prebuilt request through RoundTrip, which holds a single request in flight. The session's
// destructor undoes whatever Start managed, so an early failure needs no cleanup of its own. The
// size assumes one byte per pixel: 1280 * 1024 = 1,310,720.
constexpr std::size_t kScreenBytes = 1280 * 1024;

// A stream socket may take fewer bytes than offered, so the loop advances past what was accepted
// until nothing remains.
bool WriteAll(int fd, const void* data, std::size_t n) {
    auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t done = write(fd, p, n);
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Packets can arrive in pieces, hence the loop. End of file returns 0 from read and counts as
// failure, so a server that exits ends the wait.
bool ReadAll(int fd, void* data, std::size_t n) {
    auto* p = static_cast<unsigned char*>(data);
    while (n > 0) {
        const ssize_t done = read(fd, p, n);
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

// Assembles the value byte by byte, least significant first, matching the 'l' byte order announced
// in the connection prefix whatever the host's own order.
std::uint32_t Get32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The server started for this run, one client connection with MIT-SHM and
// one segment of the screen's size attached.
struct ShmSession {
    pid_t server = -1;
    int fd = -1;
    int shmid = -1;
    void* segment = nullptr;
    std::uint32_t root = 0, idBase = 0;
    unsigned char major = 0;
    std::string error;

    // One request, then packets until its reply; false on an error packet.
    bool RoundTrip(const unsigned char* request, std::size_t size, unsigned char reply[32]) {
        if (!WriteAll(fd, request, size)) return false;
        for (;;) {
            if (!ReadAll(fd, reply, 32)) return false;
            if (reply[0] == 0) return false;
            // Bytes 4 to 7 of a reply count the 4-byte units after the first 32 bytes; they are
            // drained so the next read starts on a packet boundary. Packets that are neither error
            // nor reply are dropped and the loop reads on.
            if (reply[0] == 1) {
                std::vector<unsigned char> rest(std::size_t{Get32(reply + 4)} * 4);
                return rest.empty() || ReadAll(fd, rest.data(), rest.size());
            }
        }
    }

    bool Start() {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return Fail("cannot find this program");
        self[n] = '\0';
        std::string dir(self);
        dir = dir.substr(0, dir.rfind('/'));
        const std::string binary = dir + "/../qzgfxsvr";
        char tmp[] = "/tmp/qzshmbenchXXXXXX";
        if (!mkdtemp(tmp)) return Fail("mkdtemp");
        const std::string file = std::string(tmp) + "/display";
        server = fork();
        if (server == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
            execl(binary.c_str(), binary.c_str(), "-file", file.c_str(), static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit keeps the child from running the parent's exit
            // handlers or flushing its copied stdio buffers.
            _exit(127);
        }
        int display = -1;
        // Polls for up to 3000 sleeps of 10 ms, about 30 seconds. A line counts only once its
        // newline is there, so a half-written number is not taken: ":12" without the newline is
        // retried.
        for (int tries = 0; tries < 3000 && display < 0; tries++) {
            if (FILE* f = std::fopen(file.c_str(), "r")) {
                char line[256] = {};
                if (std::fgets(line, sizeof line, f) && std::strchr(line, '\n')) {
                    const char* colon = std::strrchr(line, ':');
                    if (colon) display = std::atoi(colon + 1);
                }
                std::fclose(f);
            }
            if (display < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        unlink(file.c_str());
        rmdir(tmp);
        if (display < 0) return Fail("the server did not start");
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", display);
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return Fail("cannot connect");
        const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        unsigned char head[8];
        if (!WriteAll(fd, prefix, sizeof prefix) || !ReadAll(fd, head, sizeof head) || head[0] != 1)
            return Fail("connection setup refused");
        // The length in head is in 4-byte units, low byte first.
        std::vector<unsigned char> setup(std::size_t(head[6] | head[7] << 8) * 4);
        if (!ReadAll(fd, setup.data(), setup.size())) return Fail("setup block");
        idBase = Get32(setup.data() + 4);
        const std::size_t vendor = setup[16] | setup[17] << 8;
        const std::size_t formats = setup[21];
        // The first screen follows 32 fixed bytes, the vendor string padded to a multiple of 4,
        // and 8 bytes per pixmap format. A 5-byte vendor and 2 formats give 32 + 8 + 16 = 56. The
        // root window id is the screen's first field.
        const std::size_t screenAt = 32 + ((vendor + 3) & ~std::size_t{3}) + 8 * formats;
        if (screenAt + 4 > setup.size()) return Fail("setup block too short");
        root = Get32(setup.data() + screenAt);

        // QueryExtension "MIT-SHM".
        unsigned char query[16] = {98, 0, 4, 0, 7, 0, 0, 0, 'M', 'I', 'T', '-', 'S', 'H', 'M', 0};
        unsigned char reply[32];
        if (!RoundTrip(query, sizeof query, reply) || !reply[8]) return Fail("MIT-SHM is not registered");
        major = reply[9];

        shmid = shmget(IPC_PRIVATE, kScreenBytes, IPC_CREAT | 0600);
        if (shmid < 0) return Fail("shmget");
        segment = shmat(shmid, nullptr, 0);
        // Must come after shmat: Linux lets the server still attach a marked segment while this
        // mapping exists. Preceding the check below, it also frees the segment when shmat fails.
        shmctl(shmid, IPC_RMID, nullptr);  // gone once both sides detach
        if (segment == reinterpret_cast<void*>(-1)) return Fail("shmat");
        // Attach, then one GetInputFocus to see that it was taken.
        unsigned char attach[20] = {major, 1, 4, 0};
        // The segment's id must lie in the range the server granted this client; the image request
        // names the same idBase + 1.
        Put32(attach + 4, idBase + 1);
        Put32(attach + 8, static_cast<std::uint32_t>(shmid));
        const unsigned char focus[4] = {43, 0, 1, 0};
        std::memcpy(attach + 16, focus, 4);
        if (!RoundTrip(attach, sizeof attach, reply)) return Fail("Attach refused");
        return true;
    }

    bool Fail(const char* what) {
        error = what;
        return false;
    }

    ~ShmSession() {
        if (fd >= 0) close(fd);
        if (segment && segment != reinterpret_cast<void*>(-1)) shmdt(segment);
        // The test for a positive pid matters: kill with -1, the value before fork or after its
        // failure, would signal every process this user may signal. waitpid then reaps the child.
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
};

void BM_ShmGetImageFullScreen(benchmark::State& state) {
    ShmSession session;
    if (!session.Start()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    // Eight 4-byte units, 32 bytes. The fields left zero include x and y, so the image starts at
    // the root's top left corner.
    unsigned char request[32] = {session.major, 4, 8, 0};
    Put32(request + 4, session.root);
    request[12] = 1280 & 0xFF, request[13] = 1280 >> 8;  // width
    request[14] = 1024 & 0xFF, request[15] = 1024 >> 8;  // height
    Put32(request + 16, 0xFFFFFFFF);                     // plane mask
    request[20] = 2;                                     // ZPixmap
    Put32(request + 24, session.idBase + 1);             // shmseg, offset 0
    unsigned char reply[32];
    for (auto _ : state) {
        // Bytes 12 to 15 of the reply hold the image size; comparing them catches a screen of
        // another size or depth.
        if (!session.RoundTrip(request, sizeof request, reply) || Get32(reply + 12) != kScreenBytes) {
            state.SkipWithError("ShmGetImage failed");
            return;
        }
        benchmark::DoNotOptimize(session.segment);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kScreenBytes);
}
// Wall time, because the copying happens in the server process while this one blocks in read; its
// own processor time would miss that work.
BENCHMARK(BM_ShmGetImageFullScreen)->UseRealTime();

void BM_MemcpyScreen(benchmark::State& state) {
    // Filling both vectors touches their pages before timing starts, so the loop measures copying
    // rather than first-use page faults.
    std::vector<unsigned char> from(kScreenBytes, 0x5A), to(kScreenBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kScreenBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kScreenBytes);
}
BENCHMARK(BM_MemcpyScreen)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
