// Font listing and opening over the wire, PCF beside BDF: two servers run
// side by side, one on the build's font directory (PCF) and one on a
// directory of BDF fonts: the one named by QZ_BENCH_BDF_FONTS (the fonts a
// generator that wrote BDF laid out, for a before-and-after figure), else
// the build's own BDF text of its fonts. Each benchmark runs against both
// from one raw client each: ListFonts of "*" (every name, reply read
// whole) and OpenFont of a name followed by CloseFont and a GetInputFocus
// round trip (the library reads the font file on every open, as nothing
// else holds the font): a wildcard helvetica and a wildcard cell font in
// ISO 8859-1, and the ISO 10646 6x13 and helvetica 12 by name. A closing
// summary gives each figure's ratio to the BDF directory's.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_io.h"

namespace {

namespace fs = std::filesystem;
using benchio::read_all;
using benchio::write_all;

uint16_t Get16(const unsigned char* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(std::vector<unsigned char>& out, unsigned v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
void Pad(std::vector<unsigned char>& out) {
    while (out.size() % 4) out.push_back(0);
}

// One server on a font directory, and a raw client connected to it.
struct Server {
    pid_t pid = -1;
    int fd = -1;
    uint32_t id_base = 0;
    long names = 0;  // what ListFonts "*" answered
    std::string error;
};

bool Start(Server& server, const fs::path& binary, const fs::path& fonts, const fs::path& scratch) {
    const std::string display_file = (scratch / "display").string();
    server.pid = fork();
    if (server.pid == 0) {
        const std::string log = (scratch / "server.log").string();
        std::freopen(log.c_str(), "w", stderr);
        execl(binary.c_str(), binary.c_str(), "-file", display_file.c_str(), "-fp", fonts.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (server.pid < 0) return server.error = "cannot fork", false;
    std::string text;
    // The display name, "host:number.screen", once the server listens.
    for (int tries = 0; tries < 300 && text.find('.', text.rfind(':') + 1) == std::string::npos; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ifstream in(display_file);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return server.error = "no display file", false;
    const std::string socket_path = "/tmp/.X11-unix/X" + std::to_string(std::atoi(text.c_str() + colon + 1));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    server.fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (server.fd < 0 || connect(server.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return server.error = "cannot connect to " + socket_path, false;
    const unsigned char prefix[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char head[8];
    if (!write_all(server.fd, prefix, sizeof prefix) || !read_all(server.fd, head, sizeof head))
        return server.error = "no setup", false;
    std::vector<unsigned char> rest(size_t(Get16(head + 6)) * 4);
    if (!read_all(server.fd, rest.data(), rest.size()) || head[0] != 1) return server.error = "setup refused", false;
    server.id_base = Get32(&rest[4]);
    return true;
}

void Stop(Server& server) {
    if (server.fd >= 0) close(server.fd);
    if (server.pid > 0) {
        kill(server.pid, SIGTERM);
        waitpid(server.pid, nullptr, 0);
    }
}

// Reads one reply (or error) whole; answers its first 32 bytes' type.
int ReadPacket(int fd, std::vector<unsigned char>& buffer) {
    buffer.resize(32);
    if (!read_all(fd, buffer.data(), 32)) return -1;
    if (buffer[0] != 1) return buffer[0];
    const size_t extra = size_t(Get32(&buffer[4])) * 4;
    buffer.resize(32 + extra);
    if (extra && !read_all(fd, buffer.data() + 32, extra)) return -1;
    return 1;
}

// ListFonts "*": the number of names, or -1.
long ListEverything(int fd, std::vector<unsigned char>& buffer) {
    static const std::vector<unsigned char> request = [] {
        std::vector<unsigned char> r{49, 0};
        Put16(r, 3);
        Put16(r, 0xFFFF);
        Put16(r, 1);
        r.push_back('*');
        Pad(r);
        return r;
    }();
    if (!write_all(fd, request.data(), request.size()) || ReadPacket(fd, buffer) != 1) return -1;
    return Get16(&buffer[8]);
}

// OpenFont of `pattern`, CloseFont, GetInputFocus: true when the font opened.
bool OpenAndClose(int fd, uint32_t id, const std::string& pattern, std::vector<unsigned char>& buffer) {
    std::vector<unsigned char> r{45, 0};
    Put16(r, static_cast<unsigned>(3 + (pattern.size() + 3) / 4));
    Put32(r, id);
    Put16(r, static_cast<unsigned>(pattern.size()));
    Put16(r, 0);
    r.insert(r.end(), pattern.begin(), pattern.end());
    Pad(r);
    r.insert(r.end(), {46, 0, 2, 0});
    Put32(r, id);
    r.insert(r.end(), {43, 0, 1, 0});
    if (!write_all(fd, r.data(), r.size())) return false;
    return ReadPacket(fd, buffer) == 1;  // an error (BadName) comes first when the open failed
}

fs::path BuildDir() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path();
}

struct Bench {
    Server earlier, now;
    fs::path scratch;
    std::string error;
};
Bench bench;

bool SetUp() {
    const fs::path build = BuildDir(), fonts = build / "qzfonts" / "all_pcf";
    const char* bdf_fonts = std::getenv("QZ_BENCH_BDF_FONTS");
    const fs::path earlier = bdf_fonts && *bdf_fonts ? fs::path(bdf_fonts) : build / "tools" / "qzfontgen" / "bdf";
    char pattern[] = "/tmp/qz-bench-fontlist-XXXXXX";
    if (!mkdtemp(pattern)) return bench.error = "no scratch directory", false;
    bench.scratch = pattern;
    fs::create_directories(bench.scratch / "earlier-run");
    fs::create_directories(bench.scratch / "now-run");
    if (!Start(bench.earlier, build / "qzgfxsvr", earlier, bench.scratch / "earlier-run"))
        return bench.error = "BDF fonts: " + bench.earlier.error, false;
    if (!Start(bench.now, build / "qzgfxsvr", fonts, bench.scratch / "now-run"))
        return bench.error = "build's fonts: " + bench.now.error, false;
    return true;
}

bool Ready(benchmark::State& state) {
    if (!bench.error.empty()) state.SkipWithError(bench.error.c_str());
    return bench.error.empty();
}

Server& Of(const benchmark::State& state) {
    return state.range(0) == 0 ? bench.earlier : bench.now;
}

void BM_ListFontsAll(benchmark::State& state) {
    if (!Ready(state)) return;
    Server& server = Of(state);
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        server.names = ListEverything(server.fd, buffer);
        if (server.names < 0) {
            state.SkipWithError("ListFonts failed");
            return;
        }
    }
    state.counters["names"] = static_cast<double>(server.names);
}

// Each figure on both servers (list 0: the BDF fonts, 1: the build's
// PCF fonts), in real time, as aggregates of five runs.
void OnBothLists(benchmark::internal::Benchmark* b) {
    b->ArgName("list")
        ->Arg(0)
        ->Arg(1)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

BENCHMARK(BM_ListFontsAll)->Apply(OnBothLists);

// The title font pattern of window managers and the terminal's cell font,
// then the ISO 10646 forms of 6x13 and helvetica 12 by name.
constexpr const char* kPatterns[] = {
    "-adobe-helvetica-bold-r-normal--12-*",
    "*-medium-r-*--13-120-*-*-c-60-iso8859-1",
    "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1",
    "-adobe-helvetica-medium-r-normal--12-120-75-75-p-67-iso10646-1",
};
template <int kPattern>
void BM_OpenFont(benchmark::State& state) {
    if (!Ready(state)) return;
    Server& server = Of(state);
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        if (!OpenAndClose(server.fd, server.id_base | 1, kPatterns[kPattern], buffer)) {
            state.SkipWithError("OpenFont failed");
            return;
        }
    }
}
BENCHMARK(BM_OpenFont<0>)->Name("BM_OpenFontWildcard/helvetica")->Apply(OnBothLists);
BENCHMARK(BM_OpenFont<1>)->Name("BM_OpenFontWildcard/cell")->Apply(OnBothLists);
BENCHMARK(BM_OpenFont<2>)->Name("BM_OpenFont/6x13-iso10646")->Apply(OnBothLists);
BENCHMARK(BM_OpenFont<3>)->Name("BM_OpenFont/helvetica12-iso10646")->Apply(OnBothLists);

// Keeps each benchmark's median wall time for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                microseconds[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> microseconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    signal(SIGPIPE, SIG_IGN);
    SetUp();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    Stop(bench.earlier);
    Stop(bench.now);
    if (!bench.scratch.empty()) fs::remove_all(bench.scratch);
    std::printf("\nThe build's PCF fonts beside the BDF fonts (median wall time; OpenFont target <= 200 us)\n");
    for (const char* name : {"BM_ListFontsAll", "BM_OpenFontWildcard/helvetica", "BM_OpenFontWildcard/cell",
                             "BM_OpenFont/6x13-iso10646", "BM_OpenFont/helvetica12-iso10646"}) {
        const auto earlier = collector.microseconds.find(std::string(name) + "/list:0");
        const auto now = collector.microseconds.find(std::string(name) + "/list:1");
        if (earlier == collector.microseconds.end() || now == collector.microseconds.end() || earlier->second <= 0)
            continue;
        std::printf("  %-34s %10.1f us  BDF %10.1f us  ratio %.2f\n", name, now->second, earlier->second,
                    now->second / earlier->second);
    }
    std::printf("  names listed: %ld PCF, %ld BDF\n", bench.now.names, bench.earlier.names);
    return 0;
}
